// The mixer with no server to answer: it cannot be opened, promptly and without a word, until one answers. One
// test, in a process of its own: once the program's connection stands, a use joins it whatever the environment says.
#include "Mixer.h"
#include "MixerUse.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace ruvo;
using namespace ruvo::test;

// Sets an environment variable for the scope.
class EnvSet {
public:
    EnvSet(const char *name, const std::string &value)
        : name_(name)
    {
        if (const char *old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvSet()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char *name_;
    std::optional<std::string> old_;
};

TEST(MixerWithoutServer, CannotBeOpenedUntilOneAnswersAndSaysNothing)
{
    ASSERT_TRUE(soundServerConfigured()) << "run with PULSE_SERVER set to the private sound server";
    // A socket that takes connections into its queue and never answers them; named by the process, as another
    // build's test may run beside this one.
    const auto silent = std::filesystem::path(::testing::TempDir()) / ("ruvo-silent-server-" + std::to_string(::getpid()));
    std::filesystem::remove(silent);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(silent.string().size(), sizeof address.sun_path);
    silent.string().copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);

    const struct {
        const char *name;
        std::filesystem::path socket;
        Mixer::OpenResult result;
    } cases[] = {
        {"a server that never answers", silent, Mixer::OpenResult::CannotOpen},
        {"no server", std::filesystem::path(::testing::TempDir()) / "ruvo-no-server" / "native", Mixer::OpenResult::NoDevice},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EnvSet server("PULSE_SERVER", "unix:" + c.socket.string());
        ::testing::internal::CaptureStderr();
        Mixer mixer;
        const auto result = mixer.open();
        EXPECT_FALSE(mixer.findSourceLine(mixer::SourceLine));
        EXPECT_FALSE(mixer.setMute(MixerMuteSwitch{0}, true));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(result, c.result);
    }
    ::close(listener);
    std::filesystem::remove(silent);

    // Once a server answers, the next use works.
    EXPECT_TRUE(muteLine(mixer::SourceLine, true));
    EXPECT_EQ(sourceMute("linein"), "Mute: yes\n");
    setSourceMute("linein", false);
}

} // namespace
