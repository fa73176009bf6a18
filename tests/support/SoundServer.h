// The private sound server the test command started (PULSE_SERVER): held still, killed and started again by tests
// that need a server that hangs or goes away.
#pragma once

#include "Process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace ruvo::test {

// The directory of the server's socket, where the sound-server script keeps its files.
inline std::filesystem::path soundServerDir()
{
    std::string socket = std::getenv("PULSE_SERVER");
    socket.erase(0, socket.find(':') + 1);
    return std::filesystem::path(socket).parent_path();
}

// Sends `number` to the server; false when it has no pid (without one, kill() would hit this test's own group).
inline bool signalSoundServer(int number)
{
    pid_t pid = 0;
    std::ifstream(soundServerDir() / "server.pid") >> pid;
    return pid > 0 && ::kill(pid, number) == 0;
}

// Holds the server still for the scope: it keeps its connections, takes requests and answers none.
class ServerPaused {
public:
    ServerPaused() { EXPECT_TRUE(signalSoundServer(SIGSTOP)); }
    ~ServerPaused() { signalSoundServer(SIGCONT); }
    ServerPaused(const ServerPaused &) = delete;
    ServerPaused &operator=(const ServerPaused &) = delete;
};

inline bool soundServerAnswers()
{
    return runCommand("pactl info >/dev/null 2>&1").exitCode == 0;
}

// Ends the server at once, as a crash does, leaving its socket behind; returns once it no longer answers.
inline void killSoundServer()
{
    ASSERT_TRUE(signalSoundServer(SIGKILL));
    while (soundServerAnswers())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Starts the server again in its directory, with its devices as at first, serving the same socket. A PipeWire
// server is started anew as a whole, its graph with it.
inline void startSoundServer()
{
    const std::string dir = soundServerDir().string();
    const std::string scripts = std::string(RUVO_SOURCE_DIR) + "/scripts/";
    const std::string start = std::filesystem::exists(soundServerDir() / "pipewire.pid")
                                  ? scripts + "pipewire-server.sh stop " + dir + " && " + scripts + "pipewire-server.sh start "
                                  : scripts + "sound-server.sh start ";
    ASSERT_EQ(runCommand(start + dir + " >/dev/null").exitCode, 0);
}

} // namespace ruvo::test
