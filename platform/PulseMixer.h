// How the sound-server mixer tells which component type a source is, from what the server says about it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ruvo {

// What the server reports about one source, as far as its kind goes.
struct PulseSourceFacts {
    bool monitor = false;      // a sink's monitor
    std::uint32_t portType = 0; // the active port's PA_DEVICE_PORT_TYPE_* (0 = unknown or no port)
    std::string_view formFactor{}; // the device.form_factor property
    std::string_view portName{};   // the active port's name
    std::string_view name{};
    std::string_view description{};
};

// The source line component type (ruvo::mixer::Source*) of a source, or none
// when nothing it reports says which kind it is. Monitors are never a line.
std::optional<std::uint32_t> pulseSourceLineType(const PulseSourceFacts &source);

} // namespace ruvo
