// The sound mixer as the window sees it: find an input line by component type and set its mute switch.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
};

// An input of the device, as Mixer::sources lists it.
struct MixerSource {
    std::string name;        // what the server knows it by, and what recording asks for
    std::string description; // what a person knows it by
    bool monitor = false;    // what an output plays, rather than an input
};

// A line's mute switch found by Mixer::findMuteSwitch.
struct MixerMuteSwitch {
    std::uint32_t id;
};

// One use of the first mixer device (the default sound server): open, look a
// line up, read or set its mute switch, close. Every call that talks to the device
// gives up after about a second, so a dead or absent server never hangs the
// caller; for two seconds after a time-out, calls wait only a fifth of that,
// so that a frozen server costs a replay's mute and unmute one long wait, not
// two. Nothing else is kept between uses, nothing is printed.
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

    // Opens mixer device 0. Any other call needs an open device.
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
    // Whether the device has answered every call since it was opened: false
    // once one timed out or the connection broke, so that "none" from a
    // lookup then means "not known" rather than "not there".
    bool answering() const;
    // Closes the device; harmless when it is not open.
    void close();

private:
    struct Device;
    std::unique_ptr<Device> device_;
};

} // namespace ruvo
