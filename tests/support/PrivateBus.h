// A session bus of a test suite's own, which every program the tests run reaches.
#pragma once

#include "Process.h"

#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>

namespace ruvo::test {

class PrivateBus {
public:
    bool start()
    {
        const auto started = runCommand("dbus-daemon --session --fork --print-address=1 --print-pid=1");
        std::istringstream lines(started.output);
        std::getline(lines, address_);
        lines >> pid_;
        if (started.exitCode != 0 || address_.empty() || pid_ <= 0)
            return false;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        return true;
    }
    void stop()
    {
        if (pid_ > 0)
            ::kill(pid_, SIGTERM);
        pid_ = -1;
    }

private:
    std::string address_;
    pid_t pid_ = -1;
};

} // namespace ruvo::test
