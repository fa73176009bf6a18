// What Options → Input… lists for the server's inputs and the programs playing sound: monitors marked as such, each
// program once with what it plays, and every entry one of its own.
#include "InputChoice.h"
#include "Mixer.h"

#include <gtest/gtest.h>

namespace {

// Pairs one answer from the server with the full list of texts expected for it, so order, the
// leading "Default" and left-out entries are checked together. In `inputs` the server's inputs
// come first, then the programs, whose flag is false while they are paused.
struct Listing {
    const char *name;
    ruvo::MixerInputs inputs;
    QStringList texts;
};

// gtest calls this when it reports a parameter; without it a failure would show the struct's raw
// bytes.
void PrintTo(const Listing &l, std::ostream *os)
{
    *os << l.name;
}

class InputItems : public testing::TestWithParam<Listing> {};

TEST_P(InputItems, AreWhatTheDialogShows)
{
    EXPECT_EQ(ruvo::InputChoice::itemTexts(GetParam().inputs), GetParam().texts);
}

// Alike texts are told apart by the id: both "USB Mic" entries get theirs, and an input called
// "Default" becomes "Default (odd)". Of Firefox's three streams the first is paused, so the first
// playing one, "Some Video", is shown, still ahead of Alpha.
INSTANTIATE_TEST_SUITE_P(
    Servers, InputItems,
    testing::Values(
        Listing{"NoneAnswered", {}, {"Default"}},
        Listing{"MonitorSaidSo", {{{"linein", "Line In", false}, {"out.monitor", "Monitor of Out", true}}},
                {"Default", "Line In", "Monitor of Out"}},
        Listing{"MonitorNotSaid", {{{"hdmi.monitor", "HDMI", true}}}, {"Default", "Monitor of HDMI"}},
        Listing{"TwoAlike", {{{"usb-1", "USB Mic", false}, {"usb-2", "USB Mic", false}}},
                {"Default", "USB Mic (usb-1)", "USB Mic (usb-2)"}},
        Listing{"OneCalledDefault", {{{"odd", "Default", false}}}, {"Default", "Default (odd)"}},
        Listing{"ProgramsAfterTheInputs",
                {{{"linein", "Line In", false}}, {{"Firefox", "Some Video", true}, {"mpv", "", true}}},
                {"Default", "Line In", "Firefox — Some Video", "mpv"}},
        Listing{"AProgramOnceWithWhatItPlays",
                {{}, {{"Firefox", "Paused Tab", false}, {"Alpha", "Song", true}, {"Firefox", "Some Video", true},
                      {"Firefox", "Other Video", true}}},
                {"Default", "Firefox — Some Video", "Alpha — Song"}},
        Listing{"AProgramAllPaused", {{}, {{"Firefox", "First", false}, {"Firefox", "Second", false}}},
                {"Default", "Firefox — First"}},
        Listing{"AProgramLikeAnInput", {{{"odd", "Alpha — Song", false}}, {{"Alpha", "Song", true}}},
                {"Default", "Alpha — Song (odd)", "Alpha — Song (Alpha)"}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
