// What the mixer tests share: the window's whole use of the mixer, and a line's mute as the server tells it.
#pragma once

#include "Mixer.h"
#include "Process.h"

#include <gtest/gtest.h>

#include <string>

namespace ruvo::test {

inline std::string sourceMute(const std::string &name)
{
    return runCommand("pactl get-source-mute " + name).output;
}

inline void setSourceMute(const std::string &name, bool mute)
{
    ASSERT_EQ(runCommand("pactl set-source-mute " + name + (mute ? " 1" : " 0")).exitCode, 0);
}

// The window's whole use: open, find the line and its switch, set it, close.
inline bool muteLine(std::uint32_t componentType, bool mute)
{
    Mixer mixer;
    if (mixer.open() != Mixer::OpenResult::Opened)
        return false;
    const auto line = mixer.findSourceLine(componentType);
    const auto muteSwitch = line ? mixer.findMuteSwitch(*line) : std::nullopt;
    return muteSwitch && mixer.setMute(*muteSwitch, mute);
}

} // namespace ruvo::test
