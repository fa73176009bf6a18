// Runs helper commands (pactl, paplay, parecord, the sound-server script) from tests.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace ruvo::test {

struct CommandResult {
    int exitCode = -1;
    std::string output; // standard output only
};

// Runs `command` through /bin/sh and collects its standard output.
inline CommandResult runCommand(const std::string &command)
{
    CommandResult result;
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        result.output.append(chunk, n);
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// True when the test command has pointed us at the private sound server.
inline bool soundServerConfigured()
{
    return std::getenv("PULSE_SERVER") != nullptr;
}

} // namespace ruvo::test
