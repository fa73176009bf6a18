// Runs helper commands (pactl, paplay, parecord, the sound-server script) from tests.
#pragma once

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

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

// What a program a test ran wrote to standard error in the file `path`, but
// the off-screen display's note that it cannot fix a window's size: its word, not the program's.
inline std::string programErrors(const std::string &path)
{
    std::ifstream file(path);
    std::string errors;
    for (std::string line; std::getline(file, line);)
        if (line != "This plugin does not support propagateSizeHints()")
            errors += line + "\n";
    return errors;
}

// True when the test command has pointed us at the private sound server.
inline bool soundServerConfigured()
{
    return std::getenv("PULSE_SERVER") != nullptr;
}

// A command run in the background (through /bin/sh) until stop().
class BackgroundProcess {
public:
    explicit BackgroundProcess(const std::string &command)
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0); // so stop() ends the command and its children
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
    }
    ~BackgroundProcess() { stop(); }
    BackgroundProcess(const BackgroundProcess &) = delete;
    BackgroundProcess &operator=(const BackgroundProcess &) = delete;

    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Sends `number` to the command while it is ours to signal. Once reaped its
    // pid is -1, and kill(-1) would reach every process of the user: other
    // tests' frozen servers and programs thawed, or ended.
    bool signal(int number) const { return pid_ > 0 && ::kill(pid_, number) == 0; }

    // Ends the command (SIGTERM to its group) and reaps it; returns its status.
    int stop()
    {
        if (pid_ <= 0)
            return -1;
        ::kill(-pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

    // Waits for the command to end by itself.
    int wait()
    {
        if (pid_ <= 0)
            return -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Waits at most `ms` milliseconds for the command to end by itself: its exit
    // code (-1 when a signal ended it), or none while it still runs.
    std::optional<int> waitFor(int ms)
    {
        for (int waited = 0; pid_ > 0; waited += 10) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (waited >= ms)
                return std::nullopt;
            ::usleep(10000);
        }
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
};

} // namespace ruvo::test
