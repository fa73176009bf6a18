// The mixer on a PulseAudio server (PipeWire's pulse server too): its sources are the lines, a source's mute is the switch.
#include "Mixer.h"
#include "PulseMixer.h"

#include <pulse/context.h>
#include <pulse/def.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/proplist.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <initializer_list>
#include <utility>

namespace ruvo {

namespace {

using namespace mixer;

// Long enough for a busy server, short enough that the window never seems hung.
constexpr std::chrono::seconds Timeout{1};
// Once the server has let a call time out, the calls of the next moments
// (the unmute after a mute) wait only long enough for a server that runs
// again, which answers in milliseconds.
constexpr std::chrono::seconds UnresponsiveHoldOff{2};
constexpr std::chrono::milliseconds ProbeTimeout{200};
std::atomic<std::chrono::steady_clock::rep> unresponsiveUntil{0};

bool recentlyUnresponsive()
{
    return std::chrono::steady_clock::now().time_since_epoch().count() < unresponsiveUntil.load();
}

void noteUnresponsive()
{
    unresponsiveUntil = (std::chrono::steady_clock::now() + UnresponsiveHoldOff).time_since_epoch().count();
}

bool containsNoCase(std::string_view text, std::string_view word)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return !std::ranges::search(text, word, {}, lower, lower).empty();
}

std::optional<std::uint32_t> typeOfPort(std::uint32_t portType)
{
    switch (portType) {
    case PA_DEVICE_PORT_TYPE_SPDIF:
    case PA_DEVICE_PORT_TYPE_HDMI:
        return SourceDigital;
    case PA_DEVICE_PORT_TYPE_LINE:
        return SourceLine;
    case PA_DEVICE_PORT_TYPE_MIC:
    case PA_DEVICE_PORT_TYPE_HEADSET:
        return SourceMicrophone;
    case PA_DEVICE_PORT_TYPE_HANDSET:
    case PA_DEVICE_PORT_TYPE_PHONE:
        return SourceTelephone;
    case PA_DEVICE_PORT_TYPE_AUX:
        return SourceAuxiliary;
    case PA_DEVICE_PORT_TYPE_ANALOG:
        return SourceAnalog;
    default: // unknown, or a kind no source line type names
        return std::nullopt;
    }
}

std::optional<std::uint32_t> typeOfFormFactor(std::string_view formFactor)
{
    if (formFactor == "microphone" || formFactor == "headset" || formFactor == "webcam")
        return SourceMicrophone;
    if (formFactor == "handset")
        return SourceTelephone;
    return std::nullopt;
}

std::optional<std::uint32_t> typeOfName(std::string_view name)
{
    if (containsNoCase(name, "line"))
        return SourceLine;
    if (containsNoCase(name, "mic"))
        return SourceMicrophone;
    return std::nullopt;
}

std::string_view textOrEmpty(const char *text)
{
    return text ? std::string_view(text) : std::string_view();
}

MixerLine lineOf(const pa_source_info &info)
{
    const std::string_view description = textOrEmpty(info.description);
    return {info.index, info.name, std::string(description.empty() ? info.name : description)};
}

PulseSourceFacts factsOf(const pa_source_info &info)
{
    PulseSourceFacts facts;
    facts.monitor = info.monitor_of_sink != PA_INVALID_INDEX;
    if (info.active_port) {
        facts.portType = info.active_port->type;
        facts.portName = textOrEmpty(info.active_port->name);
    }
    facts.formFactor = textOrEmpty(pa_proplist_gets(info.proplist, PA_PROP_DEVICE_FORM_FACTOR));
    facts.name = textOrEmpty(info.name);
    facts.description = textOrEmpty(info.description);
    return facts;
}

} // namespace

std::optional<std::uint32_t> pulseSourceLineType(const PulseSourceFacts &source)
{
    if (source.monitor)
        return std::nullopt;
    if (const auto type = typeOfPort(source.portType))
        return type;
    if (const auto type = typeOfFormFactor(source.formFactor))
        return type;
    for (const std::string_view text : {source.portName, source.name, source.description})
        if (const auto type = typeOfName(text))
            return type;
    return std::nullopt;
}

// A connection with a main loop of its own, run only while a call waits for
// the server, so no thread is left behind.
struct Mixer::Device {
    pa_mainloop *loop = pa_mainloop_new();
    pa_context *context = loop ? pa_context_new(pa_mainloop_get_api(loop), "Ruvo") : nullptr;
    bool answering = true; // every call so far was answered

    Device() = default;
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;
    ~Device()
    {
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop)
            pa_mainloop_free(loop);
    }

    // Runs the loop until `done()`; false when the connection fails or the time-out passes first.
    template <class Done>
    bool runUntil(Done done)
    {
        using namespace std::chrono;
        const auto deadline = steady_clock::now()
            + (recentlyUnresponsive() ? duration_cast<steady_clock::duration>(ProbeTimeout) : Timeout);
        while (!done()) {
            const auto left = duration_cast<microseconds>(deadline - steady_clock::now());
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
                return false;
            if (left.count() <= 0) {
                noteUnresponsive();
                return false;
            }
            if (pa_mainloop_prepare(loop, int(left.count())) < 0 || pa_mainloop_poll(loop) < 0
                || pa_mainloop_dispatch(loop) < 0)
                return false;
        }
        return true;
    }

    // Waits for the server to finish `operation`; its callback leaves the
    // answer. One that times out is cancelled, so its callback never runs on
    // data that is gone.
    void await(pa_operation *operation)
    {
        if (!operation) { // refused at once: a request that makes no sense, or no connection any more
            answering = answering && PA_CONTEXT_IS_GOOD(pa_context_get_state(context));
            return;
        }
        if (!runUntil([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; })) {
            pa_operation_cancel(operation);
            answering = false;
        }
        pa_operation_unref(operation);
    }
};

Mixer::Mixer() = default;
Mixer::~Mixer() = default;

Mixer::OpenResult Mixer::open()
{
    close();
    auto device = std::make_unique<Device>();
    if (!device->loop || !device->context)
        return OpenResult::CannotOpen;
    // Never start a server of our own: no server means no mixer.
    const bool connected = pa_context_connect(device->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0
        && device->runUntil([context = device->context] { return pa_context_get_state(context) == PA_CONTEXT_READY; });
    if (!connected)
        return pa_context_errno(device->context) == PA_ERR_CONNECTIONREFUSED ? OpenResult::NoDevice
                                                                              : OpenResult::CannotOpen;
    device_ = std::move(device);
    return OpenResult::Opened;
}

std::optional<MixerLine> Mixer::findSourceLine(std::uint32_t componentType)
{
    if (!device_)
        return std::nullopt;
    struct Search {
        std::uint32_t wanted;
        std::optional<MixerLine> found;
    } search{componentType, std::nullopt};
    const auto onSource = [](pa_context *, const pa_source_info *info, int eol, void *data) {
        auto &search = *static_cast<Search *>(data);
        if (eol == 0 && !search.found && pulseSourceLineType(factsOf(*info)) == search.wanted)
            search.found = lineOf(*info);
    };
    device_->await(pa_context_get_source_info_list(device_->context, onSource, &search));
    return search.found;
}

std::optional<MixerLine> Mixer::findSourceNamed(const std::string &name)
{
    if (!device_)
        return std::nullopt;
    std::optional<MixerLine> found;
    const auto onSource = [](pa_context *, const pa_source_info *info, int eol, void *data) {
        if (eol == 0)
            *static_cast<std::optional<MixerLine> *>(data) = lineOf(*info);
    };
    device_->await(pa_context_get_source_info_by_name(device_->context, name.c_str(), onSource, &found));
    return found;
}

std::optional<MixerMuteSwitch> Mixer::findMuteSwitch(MixerLine line)
{
    if (!device_)
        return std::nullopt;
    // Every source has a mute: the switch is there as long as the source is.
    bool present = false;
    const auto onSource = [](pa_context *, const pa_source_info *, int eol, void *data) {
        if (eol == 0)
            *static_cast<bool *>(data) = true;
    };
    device_->await(pa_context_get_source_info_by_index(device_->context, line.id, onSource, &present));
    return present ? std::optional(MixerMuteSwitch{line.id}) : std::nullopt;
}

std::vector<MixerSource> Mixer::sources()
{
    if (!device_)
        return {};
    std::vector<MixerSource> found;
    const auto onSource = [](pa_context *, const pa_source_info *info, int eol, void *data) {
        if (eol == 0) {
            MixerLine line = lineOf(*info);
            static_cast<std::vector<MixerSource> *>(data)->push_back(
                {std::move(line.name), std::move(line.description), info->monitor_of_sink != PA_INVALID_INDEX});
        }
    };
    device_->await(pa_context_get_source_info_list(device_->context, onSource, &found));
    return found;
}

std::optional<bool> Mixer::muted(MixerMuteSwitch muteSwitch)
{
    if (!device_)
        return std::nullopt;
    std::optional<bool> state;
    const auto onSource = [](pa_context *, const pa_source_info *info, int eol, void *data) {
        if (eol == 0)
            *static_cast<std::optional<bool> *>(data) = info->mute != 0;
    };
    device_->await(pa_context_get_source_info_by_index(device_->context, muteSwitch.id, onSource, &state));
    return state;
}

bool Mixer::setMute(MixerMuteSwitch muteSwitch, bool mute)
{
    if (!device_)
        return false;
    int confirmed = 0;
    const auto onDone = [](pa_context *, int success, void *data) { *static_cast<int *>(data) = success; };
    device_->await(pa_context_set_source_mute_by_index(device_->context, muteSwitch.id, mute, onDone, &confirmed));
    return confirmed != 0;
}

bool Mixer::answering() const
{
    return device_ && device_->answering;
}

void Mixer::close()
{
    device_.reset();
}

} // namespace ruvo
