// Options → Input… on a server of the test's own: the inputs offered and followed as they come and go, a recording
// from the chosen one, the default standing in for a chosen input that is missing and said at once, the choice
// across a server restart, and Ruvo.ini.
#include "InputChoice.h"
#include "SessionTestAccess.h"
#include "InputDialog.h"
#include "OwnServer.h"

#include <gtest/gtest.h>

#include <QInputDialog>
#include <QTimer>

#include <algorithm>
#include <sstream>

namespace {

using namespace ruvo::test;

// The rows of `pactl list short WHAT`, split at its tabs.
std::vector<std::vector<std::string>> shortList(const std::string &what)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(runCommand("pactl list short " + what).output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            fields.push_back(cell);
        rows.push_back(fields);
    }
    return rows;
}

// The name of the source this process records from (the server names its clients, the audio library's and the
// mixer's, after the program); empty when it records none.
std::string ruvoRecordsFrom()
{
    std::vector<std::string> clients;
    std::string source;
    for (const auto &row : shortList("clients"))
        if (row.size() > 2 && row[2] == QCoreApplication::applicationName().toStdString())
            clients.push_back(row[0]);
    for (const auto &row : shortList("source-outputs"))
        if (row.size() > 2 && std::ranges::count(clients, row[2]) > 0)
            source = row[1];
    for (const auto &row : shortList("sources"))
        if (row.size() > 1 && row[0] == source)
            return row[1];
    return {};
}

bool unloadModuleWith(const std::string &argument)
{
    for (const auto &row : shortList("modules"))
        if (row.size() > 2 && row[2].find(argument) != std::string::npos)
            return runCommand("pactl unload-module " + row[0]).exitCode == 0;
    return false;
}

class Input : public OwnServerTest {
protected:
    void SetUp() override { ASSERT_TRUE(server_.start()); }
};

TEST_F(Input, TheChooserOffersTheServersInputsAndTheChosenOneIsRecordedSampleExact)
{
    // The default input hears nothing: what is recorded comes from the choice.
    ASSERT_EQ(runCommand("pactl set-default-source mic").exitCode, 0);
    TMainForm *form = open();
    const QStringList offered = chooseInput(form, "Monitor of Live");
    EXPECT_EQ(offered, QStringList({"Default", "Line In", "Microphone", "Monitor of Out", "Monitor of Live"}));

    const Samples signal = makeSignal(rate * 5, 41);
    const auto player = feed(signal);
    clickAndSettle(form, form->StartBtn);
    EXPECT_EQ(ruvoRecordsFrom(), "live.monitor");
    QTest::qWait(2500);
    const Samples heard = recordOutput([&] { clickAndSettle(form, form->StopBtn); });

    const Match recorded = matchSignal(ringAudio(form), signal);
    EXPECT_GT(recorded.audible, rate * 2) << "the chosen input was not recorded";
    EXPECT_EQ(recorded.matched, recorded.audible) << recorded;
    const Match replayed = matchSignal(heard, signal);
    EXPECT_EQ(replayed.audible, recorded.audible) << "the replay is not all the ring holds";
    EXPECT_EQ(replayed.matched, replayed.audible) << replayed;
    EXPECT_EQ(noticeText(form), "");

    // Kept by its name; back to the default, no line of it.
    close();
    EXPECT_TRUE(settingsBytes().contains("\r\nInput=live.monitor\r\n")) << settingsBytes().toStdString();
    form = open();
    EXPECT_EQ(form->Input->source(), "live.monitor");
    chooseInput(form, "Default");
    close();
    EXPECT_FALSE(settingsBytes().contains("Input=")) << settingsBytes().toStdString();
}

// How the chosen input goes missing.
struct Missing {
    const char *name;
    bool atStart; // named in Ruvo.ini but not there; else unloaded while recording
};

void PrintTo(const Missing &m, std::ostream *os)
{
    *os << m.name;
}

class MissingInput : public Input, public testing::WithParamInterface<Missing> {};

TEST_P(MissingInput, TheDefaultStandsInAndTheWindowSaysSo)
{
    writeSettings(GetParam().atStart ? "[Ruvo]\r\nInput=unplugged\r\n" : "[Ruvo]\r\nInput=linein\r\n");
    TMainForm *form = open();
    clickAndSettle(form, form->StartBtn);
    if (!GetParam().atStart) {
        EXPECT_EQ(ruvoRecordsFrom(), "linein");
        EXPECT_EQ(noticeText(form), "");
        ASSERT_TRUE(unloadModuleWith("source_name=linein "));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !noticeText(form).isEmpty(); }, 3000)) << "nothing said";
    EXPECT_EQ(noticeText(form), "The chosen input is missing: recording from the default input");
    EXPECT_EQ(ruvoRecordsFrom(), "live.monitor");

    // What the default hears is recorded.
    const Samples signal = makeSignal(rate * 4, 42);
    const auto player = feed(signal);
    QTest::qWait(1500);
    clickAndSettle(form, form->StopBtn);
    const Match recorded = matchSignal(ringAudio(form), signal);
    EXPECT_GT(recorded.audible, rate) << "the default input was not recorded";
    EXPECT_EQ(recorded.matched, recorded.audible) << recorded;
    // Still the choice, for when it is back.
    close();
    EXPECT_TRUE(settingsBytes().contains(GetParam().atStart ? "\r\nInput=unplugged\r\n" : "\r\nInput=linein\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Ways, MissingInput,
                         testing::Values(Missing{"AtStart", true}, Missing{"UnloadedWhileRecording", false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Input, AChosenInputUnpluggedWhileRecordingIsToldOfAtOnce)
{
    writeSettings("[Ruvo]\r\nInput=linein\r\n");
    TMainForm *form = open();
    clickAndSettle(form, form->StartBtn);
    ASSERT_EQ(ruvoRecordsFrom(), "linein");
    // The window's own look at capture, at every segment, is held off: only the server's word can tell it now.
    ruvo::SessionTestAccess::segmentTimer(*form->Session).stop();
    ASSERT_TRUE(unloadModuleWith("source_name=linein "));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !noticeText(form).isEmpty(); }, 3000)) << "nothing said until capture is looked at";
    EXPECT_EQ(noticeText(form), "The chosen input is missing: recording from the default input");
}

TEST_F(Input, TheChooserFollowsInputsPluggedInAndOutWhileItAsks)
{
    TMainForm *form = open();
    // Steps taken from within the dialog: a headset plugged in, then out again, the microphone highlighted throughout.
    QStringList plugged, unplugged;
    std::string module;
    QString highlighted;
    const Poller answerer = answerDialogs([&](QWidget *dialog) {
        auto *input = qobject_cast<QInputDialog *>(dialog);
        if (!input)
            return;
        const QStringList items = input->comboBoxItems();
        if (module.empty() && !items.contains("Microphone"))
            return; // the server's inputs are yet to be listed: a dialog opened at once may come first
        if (module.empty()) {
            input->setTextValue("Microphone");
            module = runCommand("pactl load-module module-null-source source_name=headset description=Headset").output;
            ASSERT_FALSE(module.empty());
        } else if (plugged.isEmpty() && items.contains("Headset")) {
            plugged = items;
            ASSERT_TRUE(unloadModuleWith("source_name=headset"));
        } else if (!plugged.isEmpty() && !items.contains("Headset")) {
            unplugged = items;
            highlighted = input->textValue();
            input->accept();
        }
    });
    QTimer::singleShot(10000, [] { // a dialog that never follows is given up on
        if (QWidget *dialog = QApplication::activeModalWidget())
            dialog->close();
    });
    form->InputMenu->trigger();
    EXPECT_EQ(plugged, QStringList({"Default", "Line In", "Microphone", "Headset", "Monitor of Out", "Monitor of Live"}))
        << "the dialog did not follow an input plugged in";
    EXPECT_EQ(unplugged, QStringList({"Default", "Line In", "Microphone", "Monitor of Out", "Monitor of Live"}))
        << "the dialog did not follow an input unplugged";
    EXPECT_EQ(highlighted, "Microphone");
    EXPECT_EQ(form->Input->source(), "mic");
}

TEST_F(Input, TheChoiceOutlivesAServerRestart)
{
    writeSettings("[Ruvo]\r\nInput=linein\r\n");
    TMainForm *form = open();
    clickAndSettle(form, form->StartBtn);
    EXPECT_EQ(ruvoRecordsFrom(), "linein");
    server_.kill();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->StatusPanel0->text() == "interrupted"; }, 3000));
    ASSERT_TRUE(server_.start());
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->StatusPanel0->text() == "recording"; }, 5000))
        << "capture did not come back with the server";
    EXPECT_EQ(ruvoRecordsFrom(), "linein");
    EXPECT_EQ(noticeText(form), "");
}

} // namespace
