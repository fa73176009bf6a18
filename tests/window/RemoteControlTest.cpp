// Commands from outside meeting the real window: held while it starts, replays or waits for the sound server, then carried out in order.
#include "Main.h"
#include "MuteNote.h"
#include "Process.h"
#include "RemoteControl.h"
#include "WindowTest.h"

#include <gtest/gtest.h>

#include <QTest>

#include <chrono>
#include <optional>

namespace {

using ruvo::Command;
using ruvo::test::Poller;

class RemoteControlTest : public ruvo::test::WindowTest {
protected:
    void SetUp() override
    {
        if (!ruvo::test::soundServerConfigured())
            GTEST_SKIP() << "needs the private sound server (scripts/sound-server.sh)";
    }

    // A window wired to `remote_` after a recording of a second, every status it shows from then on noted.
    TMainForm *openWired()
    {
        TMainForm *form = open();
        form->ConnectRemote(remote_);
        ruvo::test::clickAndSettle(form, form->StartBtn);
        QTest::qWait(1000);
        ruvo::test::clickAndSettle(form, form->StopBtn);
        QObject::connect(form->Session, &ruvo::Session::stateChanged, [this](ruvo::State state) { shown_.append(ruvo::stateName(state)); });
        return form;
    }

    ruvo::RemoteControl remote_;
    QStringList shown_;
};

// Ruvo is on the bus before its window exists: a command that comes meanwhile waits for the window.
TEST_F(RemoteControlTest, ACommandBeforeTheWindowIsWiredWaitsForIt)
{
    remote_.submit(Command::Record);
    TMainForm *form = open();
    QTest::qWait(200); // the event loop turns meanwhile, as the window's start may turn it
    form->ConnectRemote(remote_);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->StatusLabel->text() == "recording"; }, 5000))
        << "the command was lost";
}

// A wait for the sound server that changes nothing shown (mending a line left muted, here across a slow
// link) holds a command that comes meanwhile, which follows once the wait is over.
// The line an earlier run left muted is mended on the mixer's own line of calls: a command meanwhile is carried out.
TEST_F(RemoteControlTest, ACommandWhileALineIsMendedIsCarriedOut)
{
    ASSERT_TRUE(ruvo::writeMuteNote({{ruvo::MuteChange::Kind::Source, "linein"}}).ok()) << "left muted by an earlier run";
    TMainForm *form = open();
    form->ConnectRemote(remote_);
    remote_.submit(Command::Record);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->StatusLabel->text() == "recording"; }, 5000))
        << "the command was not carried out";
    EXPECT_TRUE(QTest::qWaitFor([] { return !ruvo::readMuteNote(); }, 5000)) << "the line was not mended";
}

struct HeldCase {
    const char *name;
    std::vector<Command> sent; // during the replay, in this order
    QStringList after;         // what the window shows after that replay
};

void PrintTo(const HeldCase &c, std::ostream *os)
{
    *os << c.name;
}

class HeldDuringAReplay : public RemoteControlTest, public testing::WithParamInterface<HeldCase> {};

// The replay a user started by a click: commands that arrive inside it run after it, one after the other.
TEST_P(HeldDuringAReplay, RunAfterItInOrder)
{
    TMainForm *form = openWired();
    bool sent = false;
    const Poller sender([&] {
        if (!sent && form->StatusLabel->text() == "playing") {
            sent = true;
            for (const Command command : GetParam().sent)
                remote_.submit(command);
        }
    });
    // What was shown by the time the replay's end is shown: the held commands may follow while the click is waited for.
    std::optional<QStringList> shownAtItsEnd;
    QObject::connect(form->Session, &ruvo::Session::stateChanged, form, [&](ruvo::State state) {
        if (state != ruvo::State::Playing && !shownAtItsEnd)
            shownAtItsEnd = shown_;
    });
    ruvo::test::clickAndSettle(form, form->PlayBtn);
    ASSERT_TRUE(sent) << "the replay ended before the commands were sent";
    EXPECT_EQ(shownAtItsEnd, QStringList({"playing", "waiting"})) << "a command ran inside the replay";

    QStringList expected{"playing", "waiting"};
    expected.append(GetParam().after);
    for (int wait = 0; wait < 300 && shown_ != expected; ++wait) // a hang guard
        QTest::qWait(50);
    EXPECT_EQ(shown_, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, HeldDuringAReplay,
    testing::Values(HeldCase{"ReplayThenToggle", {Command::Replay, Command::Toggle}, {"playing", "waiting", "recording"}},
                    HeldCase{"RecordThenReplay", {Command::Record, Command::Replay}, {"recording", "playing", "waiting"}},
                    HeldCase{"ToggleTwice", {Command::Toggle, Command::Toggle}, {"recording", "playing", "waiting"}}),
    [](const testing::TestParamInfo<HeldCase> &info) { return std::string(info.param.name); });

} // namespace
