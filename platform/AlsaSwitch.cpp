// A sound card's pass-through: its mixer's playback switches, through alsa-lib's control interface.
#include "AlsaSwitch.h"

#include "Mixer.h"

#include <alsa/asoundlib.h>

#include <memory>
#include <string_view>

namespace ruvo {

namespace {

struct CtlClose {
    void operator()(snd_ctl_t *ctl) const { snd_ctl_close(ctl); }
};
using Ctl = std::unique_ptr<snd_ctl_t, CtlClose>;

// alsa-lib tells its errors on standard error unless given a handler; the result codes say all Ruvo needs.
void quietErrors(const char *, int, const char *, int, const char *, ...) {}

Ctl openCard(int card)
{
    static const bool quiet = snd_lib_error_set_handler(&quietErrors) == 0;
    (void)quiet;
    snd_ctl_t *ctl = nullptr;
    const std::string name = "hw:" + std::to_string(card);
    if (snd_ctl_open(&ctl, name.c_str(), 0) < 0)
        return nullptr;
    return Ctl(ctl);
}

// What the card's element names call the input of `componentType`; empty for a kind that has no pass-through.
std::string_view inputWord(unsigned componentType)
{
    switch (componentType) {
    case mixer::SourceLine:
        return "Line";
    case mixer::SourceMicrophone:
        return "Mic";
    case mixer::SourceAuxiliary:
        return "Aux";
    case mixer::SourceTelephone:
        return "Phone";
    default:
        return {};
    }
}

// Reads (or with `set`, writes) the switch `name` as one value for every channel.
std::optional<bool> access(int card, const std::string &name, std::optional<bool> set)
{
    const Ctl ctl = openCard(card);
    if (!ctl)
        return std::nullopt;
    snd_ctl_elem_id_t *id = nullptr;
    snd_ctl_elem_info_t *info = nullptr;
    snd_ctl_elem_value_t *value = nullptr;
    snd_ctl_elem_id_alloca(&id);
    snd_ctl_elem_info_alloca(&info);
    snd_ctl_elem_value_alloca(&value);
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, name.c_str());
    snd_ctl_elem_info_set_id(info, id);
    if (snd_ctl_elem_info(ctl.get(), info) < 0 || snd_ctl_elem_info_get_type(info) != SND_CTL_ELEM_TYPE_BOOLEAN)
        return std::nullopt;
    const unsigned channels = snd_ctl_elem_info_get_count(info);
    snd_ctl_elem_value_set_id(value, id);
    if (snd_ctl_elem_read(ctl.get(), value) < 0)
        return std::nullopt;
    if (set) {
        for (unsigned channel = 0; channel < channels; ++channel)
            snd_ctl_elem_value_set_boolean(value, channel, *set ? 1 : 0);
        if (snd_ctl_elem_write(ctl.get(), value) < 0)
            return std::nullopt;
        return set;
    }
    bool on = false;
    for (unsigned channel = 0; channel < channels; ++channel)
        on = on || snd_ctl_elem_value_get_boolean(value, channel) != 0;
    return on;
}

} // namespace

std::vector<std::string> alsaPlaybackSwitches(int card, unsigned componentType)
{
    const std::string_view word = inputWord(componentType);
    const Ctl ctl = word.empty() ? nullptr : openCard(card);
    if (!ctl)
        return {};
    snd_ctl_elem_list_t *list = nullptr;
    snd_ctl_elem_list_alloca(&list);
    if (snd_ctl_elem_list(ctl.get(), list) < 0)
        return {};
    const unsigned count = snd_ctl_elem_list_get_count(list);
    if (snd_ctl_elem_list_alloc_space(list, count) < 0)
        return {};
    std::vector<std::string> switches;
    const std::string suffix = std::string(word) + " Playback Switch";
    if (snd_ctl_elem_list(ctl.get(), list) >= 0) {
        for (unsigned i = 0; i < snd_ctl_elem_list_get_used(list); ++i) {
            const std::string_view name = snd_ctl_elem_list_get_name(list, i);
            // "Mic", "Front Mic", "Rear Mic", but not "Mic Boost" or a word that merely ends so ("Headphone").
            const bool named = name.ends_with(suffix)
                               && (name.size() == suffix.size() || name[name.size() - suffix.size() - 1] == ' ');
            if (named && snd_ctl_elem_list_get_interface(list, i) == SND_CTL_ELEM_IFACE_MIXER)
                switches.emplace_back(name);
        }
    }
    snd_ctl_elem_list_free_space(list);
    return switches;
}

std::optional<bool> alsaSwitchOn(int card, const std::string &name)
{
    return access(card, name, std::nullopt);
}

bool setAlsaSwitch(int card, const std::string &name, bool on)
{
    return access(card, name, on).has_value();
}

} // namespace ruvo
