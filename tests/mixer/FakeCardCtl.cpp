// An alsa-lib control plugin of the tests' own: a sound card's mixer with playback switches and no card, for the
// card's pass-through to be tested where Ruvo meets alsa-lib. Its switches live in a file, one a line ("Line
// Playback Switch<TAB>1 1", a value for each channel), so that every process opening the card sees the same ones.
// Configured as `ctl.hw { @args [CARD] @args.CARD { type string } type ruvotest dir "DIR" card $CARD }`: card N's
// file is DIR/cardN; a card without a file is not there.
#include <alsa/asoundlib.h>
#include <alsa/control_external.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Shows a text file to alsa-lib as a mixer of two-channel switches. The define function at the end
// reads the configuration, builds a Card and registers it; from then on alsa-lib calls the
// callbacks, which find the Card again through private_data. No switch value is kept in memory
// between calls: callbacks that need one load the file anew, and a write saves the whole list
// back. A switch's key is its position in the file, so the order of the lines must hold between
// finding an element and using its key.
struct Switch {
    std::string name;
    long left = 1, right = 1;
};

// Lives on the heap from the define function until the close callback, because alsa-lib goes on
// using the embedded ext for as long as the handle is open.
struct Card {
    snd_ctl_ext_t ext{};
    std::string file;
};

std::vector<Switch> load(const Card &card)
{
    std::vector<Switch> switches;
    // A file that cannot be opened gives an empty list, as the first getline already fails.
    std::ifstream in(card.file);
    for (std::string line; std::getline(in, line);) {
        const auto tab = line.find('\t');
        Switch entry{line.substr(0, tab)};
        std::istringstream(line.substr(tab + 1)) >> entry.left >> entry.right;
        switches.push_back(std::move(entry));
    }
    return switches;
}

void save(const Card &card, const std::vector<Switch> &switches)
{
    std::ofstream out(card.file, std::ios::trunc);
    for (const Switch &entry : switches)
        out << entry.name << '\t' << entry.left << ' ' << entry.right << '\n';
}

Card &cardOf(snd_ctl_ext_t *ext)
{
    return *static_cast<Card *>(ext->private_data);
}

snd_ctl_ext_callback_t callbacks = [] {
    snd_ctl_ext_callback_t c{};
    c.close = [](snd_ctl_ext_t *ext) { delete &cardOf(ext); };
    c.elem_count = [](snd_ctl_ext_t *ext) { return int(load(cardOf(ext)).size()); };
    c.elem_list = [](snd_ctl_ext_t *ext, unsigned offset, snd_ctl_elem_id_t *id) {
        const auto switches = load(cardOf(ext));
        // The file may have become shorter since elem_count was asked, as other processes write it
        // too.
        if (offset >= switches.size())
            return -EINVAL;
        snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
        snd_ctl_elem_id_set_name(id, switches[offset].name.c_str());
        return 0;
    };
    // Matches by name alone, not by interface or index; of two lines with the same name the first
    // is found.
    c.find_elem = [](snd_ctl_ext_t *ext, const snd_ctl_elem_id_t *id) -> snd_ctl_ext_key_t {
        const auto switches = load(cardOf(ext));
        for (std::size_t i = 0; i < switches.size(); ++i)
            if (switches[i].name == snd_ctl_elem_id_get_name(id))
                return i;
        return SND_CTL_EXT_KEY_NOT_FOUND;
    };
    c.get_attribute = [](snd_ctl_ext_t *, snd_ctl_ext_key_t, int *type, unsigned *access, unsigned *count) {
        *type = SND_CTL_ELEM_TYPE_BOOLEAN;
        *access = SND_CTL_EXT_ACCESS_READWRITE;
        *count = 2;
        return 0;
    };
    c.get_integer_info = [](snd_ctl_ext_t *, snd_ctl_ext_key_t, long *min, long *max, long *step) {
        *min = 0;
        *max = 1;
        *step = 1;
        return 0;
    };
    c.read_integer = [](snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, long *value) {
        const auto switches = load(cardOf(ext));
        if (key >= switches.size())
            return -ENOENT;
        value[0] = switches[key].left;
        value[1] = switches[key].right;
        return 0;
    };
    c.write_integer = [](snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, long *value) {
        auto switches = load(cardOf(ext));
        if (key >= switches.size())
            return -ENOENT;
        // ALSA expects 1 for a changed element and 0 for an unchanged one: writing 1 1 over 1 1
        // returns 0, writing 0 1 returns 1.
        const bool changed = switches[key].left != value[0] || switches[key].right != value[1];
        switches[key].left = value[0];
        switches[key].right = value[1];
        save(cardOf(ext), switches);
        return changed ? 1 : 0;
    };
    c.read_event = [](snd_ctl_ext_t *, snd_ctl_elem_id_t *, unsigned *) { return -EAGAIN; };
    return c;
}();

} // namespace

extern "C" SND_CTL_PLUGIN_DEFINE_FUNC(ruvotest)
{
    (void)root;
    std::string dir, card;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf)
    {
        snd_config_t *entry = snd_config_iterator_entry(i);
        const char *key = nullptr, *value = nullptr;
        if (snd_config_get_id(entry, &key) < 0)
            continue;
        // Both values must be strings: a card given as an integer fails snd_config_get_string and
        // leaves the name empty. Other keys, such as "type", are passed over.
        if (std::string(key) == "dir" && snd_config_get_string(entry, &value) >= 0)
            dir = value;
        else if (std::string(key) == "card" && snd_config_get_string(entry, &value) >= 0)
            card = value;
    }
    auto *fake = new Card;
    fake->file = dir + "/card" + card;
    if (!std::ifstream(fake->file)) {
        delete fake;
        return -ENODEV;
    }
    fake->ext.version = SND_CTL_EXT_VERSION;
    fake->ext.card_idx = 0;
    snprintf(fake->ext.id, sizeof fake->ext.id, "Fake");
    snprintf(fake->ext.driver, sizeof fake->ext.driver, "ruvotest");
    snprintf(fake->ext.name, sizeof fake->ext.name, "Fake card %s", card.c_str());
    snprintf(fake->ext.longname, sizeof fake->ext.longname, "A card of Ruvo's tests");
    snprintf(fake->ext.mixername, sizeof fake->ext.mixername, "Fake");
    // There is no descriptor to wait on, which goes with read_event reporting no events.
    fake->ext.poll_fd = -1;
    fake->ext.callback = &callbacks;
    fake->ext.private_data = fake;
    // On failure no handle exists whose closing would free the Card, so it is deleted here; after
    // success the close callback does it.
    if (const int error = snd_ctl_ext_create(&fake->ext, name, mode); error < 0) {
        delete fake;
        return error;
    }
    *handlep = fake->ext.handle;
    return 0;
}

extern "C" {
SND_CTL_PLUGIN_SYMBOL(ruvotest)
}
