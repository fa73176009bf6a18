// The sound mixer as the window sees it: find an input line by component type and set its mute switch; find what
// plays an input live (its loopbacks, a program's streams) and silence that; list the inputs and hear when they change.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct pa_context;
struct pa_operation;
struct pa_sink_input_info;
using pa_context_success_cb_t = void (*)(pa_context *, int, void *);

namespace ruvo {

// Component types of source lines. The window counts its line number from
// SourceFirst; add in unsigned arithmetic so that any line number wraps
// instead of overflowing.
namespace mixer {
inline constexpr std::uint32_t SourceFirst = 0x1000;
inline constexpr std::uint32_t SourceDigital = 0x1001;
inline constexpr std::uint32_t SourceLine = 0x1002;
inline constexpr std::uint32_t SourceMicrophone = 0x1003;
inline constexpr std::uint32_t SourceTelephone = 0x1006;
inline constexpr std::uint32_t SourceAuxiliary = 0x1009;
inline constexpr std::uint32_t SourceAnalog = 0x100A;
} // namespace mixer

// A source line found by Mixer::findSourceLine or Mixer::findSourceNamed.
struct MixerLine {
    std::uint32_t id;
    std::string name;        // what the server knows it by, across its restarts
    std::string description; // what a person knows it by
    int card = -1;           // the ALSA card behind it (its alsa.card property); -1: none
};

// A playback stream, as what carries an input live to an output sees it.
struct MixerStream {
    std::uint32_t id;
    std::string sink;        // the name of the output it plays to
    std::string description; // what a person knows it by: "Line In → Speakers" for a loopback
    bool muted = false;
};

// An input of the device, as Mixer::sources lists it.
struct MixerSource {
    std::string name;        // what the server knows it by, and what recording asks for
    std::string description; // what a person knows it by
    bool monitor = false;    // what an output plays, rather than an input

    friend bool operator==(const MixerSource &, const MixerSource &) = default;
};

// A program playing sound: one of its playback streams, as a subscription to the inputs lists it.
struct MixerProgram {
    std::string name;  // the program's name, what recording asks for (its application name)
    std::string media; // what the stream plays, as the program calls it; may be empty
    bool playing = true; // not paused

    friend bool operator==(const MixerProgram &, const MixerProgram &) = default;
};

// What can be recorded: the device's inputs, and the programs playing sound.
struct MixerInputs {
    std::vector<MixerSource> sources{}; // in the server's order
    std::vector<MixerProgram> programs{}; // every playback stream but this program's own, in the server's order

    friend bool operator==(const MixerInputs &, const MixerInputs &) = default;
};

// A line's mute switch found by Mixer::findMuteSwitch.
struct MixerMuteSwitch {
    std::uint32_t id;
};

// One use of the first mixer device (the default sound server): open, look a
// line up, read or set its mute switch, close. Every use goes through the
// program's one connection to the server, made on first use, kept, and made
// anew by the first open (or subscription) after the server went away; a
// Mixer is a cheap handle on it. Every call that talks to the device gives up
// after about a second, so a dead or absent server never hangs the caller;
// for two seconds after a time-out (here or in the audio library), calls wait
// only a fifth of that, so that a frozen server costs a replay's mute and
// unmute one long wait, not two. Nothing is printed.
//
// Threads: the calls wait for the server; make them on a thread that may wait,
// never on the window's. A Mixer is used by one thread at a time; Mixers on
// several threads may be used at once, each waiting for its own answers.
// Never call them from a subscription's callback, which runs on the
// connection's own thread.
class Mixer {
public:
    enum class OpenResult {
        Opened,
        NoDevice,   // no device to open: no sound server reachable
        CannotOpen, // a server is there but the connection failed or timed out
    };

    Mixer();
    ~Mixer(); // closes
    Mixer(const Mixer &) = delete;
    Mixer &operator=(const Mixer &) = delete;

    // Opens mixer device 0: connects to the server unless the program's
    // connection stands. Any other call needs an open device.
    OpenResult open();
    // The first source line of `componentType`; none when the device has no
    // such line or the query fails.
    std::optional<MixerLine> findSourceLine(std::uint32_t componentType);
    // The source the server knows as `name`, of whatever kind; none when it
    // has no such source or the query fails.
    std::optional<MixerLine> findSourceNamed(const std::string &name);
    // The line's mute switch; none when the line is gone by now or the query fails.
    std::optional<MixerMuteSwitch> findMuteSwitch(MixerLine line);
    // Every input of the device, in the server's order; empty when the query fails.
    std::vector<MixerSource> sources();
    // Whether the switch is on (the line muted); none when the line is gone by now or the query fails.
    std::optional<bool> muted(MixerMuteSwitch muteSwitch);
    // Sets the switch on (`mute`) or off. True once the device has confirmed it.
    bool setMute(MixerMuteSwitch muteSwitch, bool mute);

    // The loopbacks that carry the source the server knows as `source` live
    // to an output: playback streams whose recording stream from that source
    // shares their owner module or their node.link-group (PulseAudio's
    // module-loopback, PipeWire's loopback nodes). Empty when there is none or the query fails.
    std::vector<MixerStream> loopbacksOf(const std::string &source);
    // The playback streams of the program the server knows as `program` (its
    // application name), this program's own aside; empty when it plays none or the query fails.
    std::vector<MixerStream> streamsOf(const std::string &program);
    // The playback stream `id`; none when it is gone or the query fails.
    std::optional<MixerStream> stream(std::uint32_t id);
    // Mutes the playback stream or not. True once the server has confirmed it.
    bool setStreamMute(std::uint32_t id, bool mute);
    // Moves the playback stream to the output the server knows as `sink`. True once the server has confirmed it.
    bool moveStream(std::uint32_t id, const std::string &sink);
    // Whether this program has a recording stream on the server; false too when the query fails.
    bool recordsHere();
    // Loads a null sink (an output that plays nowhere) named `name` unless
    // the server has an output of that name. True once it has.
    bool loadNullSink(const std::string &name, const std::string &description);
    // Unloads the module that made the output `name`. True once it is gone, or when there was none.
    bool unloadSink(const std::string &name);
    // Whether the device has answered every call since it was opened: false
    // once one timed out or the connection broke (a server that went away
    // and came back is another device, whose lines this use does not know),
    // so that "none" from a lookup then means "not known" rather than "not there".
    bool answering() const;
    // Closes the device; harmless when it is not open. The connection stays for the next use.
    void close();

    // Told of the device's inputs (every one, as sources() lists them) and
    // of the programs playing sound.
    using InputsChanged = std::function<void(const MixerInputs &inputs)>;
    // A subscription to the inputs; it ends when destroyed: once its
    // destructor has returned, the callback is neither running (unless the
    // destructor runs within it) nor called again. Movable.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription &&other) noexcept;
        Subscription &operator=(Subscription &&other) noexcept;
        ~Subscription();
        explicit operator bool() const { return id_ != 0; } // subscribed

    private:
        friend class Mixer;
        explicit Subscription(std::uint64_t id) : id_(id) {}
        std::uint64_t id_ = 0; // 0: none
    };
    // Calls `changed` with the inputs once the server has listed them, and
    // again whenever an input or a program's stream comes, goes or changes,
    // or the server goes away (empty lists) or comes back; the connection is
    // kept, and made anew after the server went away, as long as a
    // subscription lasts. `changed` runs on the connection's thread: it must
    // return quickly and must not call the mixer (hand the lists to another
    // thread, e.g. by posting an event).
    // Returns at once, from any thread.
    [[nodiscard]] static Subscription onInputsChanged(InputsChanged changed);

private:
    // The outputs: each one's index, name and description; empty when the query fails.
    std::vector<MixerLine> sinks();
    // The playback streams for which `wanted` gives the start of a description, which their output's ends.
    std::vector<MixerStream> playbackStreams(
        const std::function<std::optional<std::string>(const pa_sink_input_info &)> &wanted);
    // The module that made the output `name`; none when there is no such output or the query fails.
    std::optional<std::uint32_t> sinkModule(const std::string &name);
    // Sends the request `ask` makes, handing it a callback and its data, and
    // tells whether the server confirmed it.
    bool confirmed(const std::function<pa_operation *(pa_context *, pa_context_success_cb_t, void *)> &ask);
    // Sends the request `ask` makes on the context and waits for its answer;
    // false when this use's connection is gone or the server did not answer in time.
    template <class Ask>
    bool request(Ask ask);

    std::optional<unsigned> connection_; // the connection opened, counted from the program's start
    bool answering_ = false;
};

} // namespace ruvo
