// Which source line type a source is, from its port type, form factor and names.
#include "Mixer.h"
#include "PulseMixer.h"

#include <gtest/gtest.h>
#include <pulse/def.h>

namespace {

using namespace ruvo;
using namespace ruvo::mixer;

// One row of the table below: a source as the server might describe it, and the line type it must
// be given. Rows fill the outer fields by position, so reordering these means reordering every
// row.
struct Case {
    const char *what;
    // Rows set just the facts that matter to them, and the rest keep their defaults. The
    // designators must follow the order in which PulseSourceFacts declares its fields, or the
    // table does not compile.
    PulseSourceFacts facts;
    // Empty when the source must not count as a line at all, which differs from SourceAnalog, a
    // type of its own.
    std::optional<std::uint32_t> type;
};

// The order of the clues is pinned by rows whose clues disagree: a webcam form factor with port
// name "analog-input-linein" must give SourceMicrophone, where asking the names first would give
// SourceLine. Words count inside longer ones, as "line" does in "linein", but "analog" in a name
// or description decides nothing: only the port type leads to SourceAnalog here. A new rule needs
// a row where an earlier or later clue contradicts it.
const Case cases[] = {
    // The active port's type decides when it names a kind.
    {"line port", {.portType = PA_DEVICE_PORT_TYPE_LINE}, SourceLine},
    {"mic port", {.portType = PA_DEVICE_PORT_TYPE_MIC}, SourceMicrophone},
    {"headset port", {.portType = PA_DEVICE_PORT_TYPE_HEADSET}, SourceMicrophone},
    {"spdif port", {.portType = PA_DEVICE_PORT_TYPE_SPDIF}, SourceDigital},
    {"hdmi port", {.portType = PA_DEVICE_PORT_TYPE_HDMI}, SourceDigital},
    {"handset port", {.portType = PA_DEVICE_PORT_TYPE_HANDSET}, SourceTelephone},
    {"phone port", {.portType = PA_DEVICE_PORT_TYPE_PHONE}, SourceTelephone},
    {"aux port", {.portType = PA_DEVICE_PORT_TYPE_AUX}, SourceAuxiliary},
    {"analog port", {.portType = PA_DEVICE_PORT_TYPE_ANALOG}, SourceAnalog},
    {"port type beats form factor and names",
     {.portType = PA_DEVICE_PORT_TYPE_LINE, .formFactor = "microphone", .portName = "analog-input-mic",
      .name = "mic", .description = "Microphone"},
     SourceLine},
    // A port type that names no line kind leaves the decision to the next clue.
    {"usb port, microphone form factor", {.portType = PA_DEVICE_PORT_TYPE_USB, .formFactor = "microphone"},
     SourceMicrophone},
    {"radio port, line in the name", {.portType = PA_DEVICE_PORT_TYPE_RADIO, .name = "radio-line"}, SourceLine},
    {"unknown port, nothing else", {.portType = PA_DEVICE_PORT_TYPE_UNKNOWN, .name = "alsa_input.pci-0000_00_1f.3"},
     std::nullopt},
    // Then the form factor.
    {"microphone form factor", {.formFactor = "microphone"}, SourceMicrophone},
    {"headset form factor", {.formFactor = "headset"}, SourceMicrophone},
    {"webcam form factor", {.formFactor = "webcam"}, SourceMicrophone},
    {"handset form factor", {.formFactor = "handset"}, SourceTelephone},
    {"form factor beats names", {.formFactor = "webcam", .portName = "analog-input-linein"}, SourceMicrophone},
    {"internal form factor says nothing",
     {.formFactor = "internal", .name = "alsa_input.pci-0000_00_1f.3.analog-stereo",
      .description = "Built-in Audio Analog Stereo"},
     std::nullopt},
    // Then the port name, the source name and the description, in that order.
    {"line in port name", {.portName = "analog-input-linein", .name = "alsa_input.analog-stereo"}, SourceLine},
    {"mic port name", {.portName = "analog-input-front-mic", .description = "Line In"}, SourceMicrophone},
    {"source name after a silent port name",
     {.portName = "analog-input", .name = "alsa_input.usb-Blue_Microphones_Yeti"},
     SourceMicrophone},
    {"description only: Line In", {.name = "capture0", .description = "Line In"}, SourceLine},
    {"null source named linein", {.name = "linein", .description = "Line In"}, SourceLine},
    {"null source named mic", {.name = "mic", .description = "Microphone"}, SourceMicrophone},
    {"description only: Microphone", {.name = "capture0", .description = "Microphone"}, SourceMicrophone},
    {"upper case", {.description = "LINE INPUT"}, SourceLine},
    {"mixed case", {.description = "USB MiC"}, SourceMicrophone},
    {"nothing known", {.name = "capture0", .description = "Capture"}, std::nullopt},
    {"all empty", {}, std::nullopt},
    // Monitors are never a line, whatever they say.
    {"monitor of a line sink",
     {.monitor = true, .portType = PA_DEVICE_PORT_TYPE_LINE, .formFactor = "microphone", .name = "line.monitor",
      .description = "Monitor of Line Out"},
     std::nullopt},
    {"monitor described as a mic", {.monitor = true, .description = "Monitor of Mic Booster"}, std::nullopt},
};

// The facts are written by hand, so kinds of port that the machine running the test lacks are
// covered too.
TEST(SourceLineType, FromPortTypeFormFactorAndNames)
{
    for (const Case &c : cases) {
        // All rows share one expectation, so a failure could not be told apart without the row's
        // name, which stays attached until the end of this pass.
        SCOPED_TRACE(c.what);
        // An empty optional equals only another empty one, so a monitor taken for a line fails
        // just as a wrong type does. A failed row does not stop the rows after it.
        EXPECT_EQ(pulseSourceLineType(c.facts), c.type);
    }
}

} // namespace
