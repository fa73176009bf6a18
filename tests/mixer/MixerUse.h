// What the mixer tests share: the window's whole use of the mixer, and a line's mute as the server tells it.
#pragma once

#include "Mixer.h"
#include "Process.h"

#include <gtest/gtest.h>

#include <sstream>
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

// A loaded module: its id, name and arguments.
struct Module {
    std::string id, name, arguments;
};

// The loaded module whose arguments contain `needle`.
inline Module findModule(const std::string &needle)
{
    std::istringstream lines(runCommand("pactl list short modules").output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        Module module;
        std::getline(fields, module.id, '\t');
        std::getline(fields, module.name, '\t');
        std::getline(fields, module.arguments, '\t');
        if (module.arguments.find(needle) != std::string::npos)
            return module;
    }
    return {};
}

// `text` as one word for the shell.
inline std::string shellQuoted(const std::string &text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Unloads the virtual source `name` for the scope, loading it again
// afterwards the same way. PulseAudio makes it with a null source, PipeWire
// with a null sink of the source class.
class SourceUnloaded {
public:
    explicit SourceUnloaded(const std::string &name)
        : module_(findModule("_name=" + name + " "))
    {
        EXPECT_FALSE(module_.id.empty()) << "no module for source " << name;
        EXPECT_EQ(runCommand("pactl unload-module " + module_.id).exitCode, 0);
    }
    ~SourceUnloaded()
    {
        EXPECT_EQ(runCommand("pactl load-module " + module_.name + " " + shellQuoted(module_.arguments) + " >/dev/null").exitCode, 0);
    }

private:
    Module module_;
};

} // namespace ruvo::test
