// The main window shown for real: start-up, status display, menu commands and settings.
#include "About.h"
#include "Config.h"
#include "LevelMeter.h"
#include "Main.h"
#include "RecordOnSoundDialog.h"
#include "WaveformView.h"
#include "WindowPlacement.h"
#include "WindowTest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QCheckBox>
#include <QEventLoop>
#include <QInputDialog>
#include <QLayout>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTest>
#include <QUrl>

#include <array>
#include <optional>

namespace {

// Takes the addresses that the window hands to the desktop.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Kept in order of arrival, so a test can tell which menu command sent which address.
    QList<QUrl> urls;
    // QDesktopServices calls its handler by name through the meta-object, so this must stay
    // invokable, be called "open" as in setUrlHandler(), and take a single QUrl.
    Q_INVOKABLE void open(const QUrl &url) { urls.append(url); }
};

using MainWindowTest = ruvo::test::WindowTest;

// The test writes no settings file first, so these are also the values that the other tests expect
// for a key that is missing or unreadable.
TEST_F(MainWindowTest, FirstStartUsesTheDesignValues)
{
    TMainForm *form = open();
    EXPECT_EQ(MainForm, form);
    // x is Left and y is Top: the same place appears in the saved file as Top=118 and Left=232.
    EXPECT_EQ(form->Placement->position(), QPoint(232, 118));
    EXPECT_EQ(form->Session->settings().regler, 2);
    EXPECT_FALSE(form->StayOnTopCheckBox->isChecked());
    EXPECT_FALSE(form->BeepCheckBox->isChecked());
    EXPECT_FALSE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form->StatusLabel->text(), "waiting");
    EXPECT_EQ(form->StatusPanel0->text(), "waiting");
    EXPECT_TRUE(form->StartBtn->isEnabled());
    EXPECT_FALSE(form->StopBtn->isEnabled());
    EXPECT_FALSE(form->PlayBtn->isEnabled());
    EXPECT_EQ(form->focusWidget(), form->StartBtn);
    EXPECT_EQ(form->Session->ring().currentSegment(), 0);
    EXPECT_EQ(form->Session->ring().segmentCount(), ruvo::segmentsFor(ruvo::SegmentCount));
    // With nothing recorded, each segment of the replay order is handed out as a bare wave header
    // with no audio behind it.
    for (const int32_t index : form->Session->ring().replayOrder())
        EXPECT_EQ(form->Session->ring().handOut(index).size(), ruvo::WaveHeaderSize);
}

TEST_F(MainWindowTest, WindowKeepsItsDesignSize)
{
    TMainForm *form = open();
    // Equal limits are what fix the size, so the window cannot be dragged larger or smaller.
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    // The menu bar's height depends on the style and font, so it is added and not written as a
    // number. The other 129 are 110 for the client area and 19 for the status bar.
    EXPECT_EQ(form->size(), QSize(151, form->MainMenu->height() + 129));
    EXPECT_EQ(form->StatusBar->geometry(), QRect(0, form->MainMenu->height() + 110, 151, 19));
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
}

struct StyleCase {
    const char *name;
    const char *style;
    bool designSize; // the style fits the design as it is
};

// GoogleTest finds this through the argument's type and then prints the case's name in its
// messages, not the bytes of the struct.
void PrintTo(const StyleCase &c, std::ostream *os)
{
    *os << c.name;
}

// The application style belongs to the whole process. It is set before the test opens its window
// and put back after the base class has cleaned up; left in place, it would change the
// measurements of the tests that follow.
class StyleTest : public MainWindowTest, public testing::WithParamInterface<StyleCase> {
protected:
    void SetUp() override
    {
        // The name is kept and not the pointer, because setStyle() deletes the style it replaces.
        // It is stored before the assertion below, so TearDown() has it even when that fails.
        previous_ = QApplication::style()->name();
        QStyle *style = QStyleFactory::create(QString::fromLatin1(GetParam().style));
        // create() returns null for a style that is not installed. A fatal failure in SetUp() also
        // keeps the test body from running, so no window is measured in the wrong style.
        ASSERT_NE(style, nullptr) << "no style " << GetParam().style;
        QApplication::setStyle(style);
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        QApplication::setStyle(previous_);
    }

private:
    QString previous_;
};

// The ink of `text` against the room that `contents` gives it.
void expectRoomFor(const QString &text, const QFontMetrics &metrics, const QRect &contents)
{
    SCOPED_TRACE(text.toStdString());
    // The width is taken as the advance of the whole text, but the height below only as its ink:
    // the design's buttons are just 17 high, and the blank space of a full line would count
    // against them though every letter shows.
    EXPECT_LE(metrics.horizontalAdvance(text), contents.width());
    EXPECT_LE(metrics.tightBoundingRect(text).height(), contents.height());
}

TEST_P(StyleTest, EveryTextHasRoomAndTheDesignStaysWhereItServes)
{
    TMainForm *form = open();
    for (const QPushButton *button : {form->StartBtn, form->StopBtn, form->PlayBtn}) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        // The ampersand only marks the mnemonic and is not drawn as a letter, so it must not add
        // to the measured width.
        expectRoomFor(QString(button->text()).remove(u'&'), button->fontMetrics(),
                      button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button));
    }
    // The texts are put straight into the labels, so every status can be measured without a
    // recording, a replay or a failing device.
    for (const QString &status : {QStringLiteral("waiting"), QStringLiteral("recording"), QStringLiteral("playing"),
                                  QStringLiteral("interrupted"), QStringLiteral("unavailable"),
                                  QStringLiteral("no input")}) {
        form->StatusLabel->setText(status);
        form->StatusPanel0->setText(status);
        // Applies the layout now. Otherwise the new text would take effect only when the event
        // loop runs, and the width read below would be that of the previous status.
        form->StatusBar->layout()->activate();
        expectRoomFor(status, form->StatusLabel->fontMetrics(), form->StatusLabel->contentsRect());
        EXPECT_GE(form->StatusPanel0->width(), form->StatusPanel0->sizeHint().width()) << status.toStdString();
    }
    // A style whose controls need more room may move things, so exact positions are checked only
    // where the design is expected to hold; the checks for room above apply to both kinds.
    if (GetParam().designSize) {
        EXPECT_EQ(form->centralWidget()->geometry(), QRect(0, form->MainMenu->height(), 151, 110));
        EXPECT_EQ(form->StartBtn->geometry(), QRect(8, 32, 137, 17));
        EXPECT_EQ(form->PlayBtn->geometry(), QRect(8, 88, 137, 17));
        EXPECT_EQ(form->StatusBar->geometry(), QRect(0, form->MainMenu->height() + 110, 151, 19));
    }
}

// The case's name is separate from the style's because GoogleTest allows only letters, digits and
// underscores in a test name, and "Adwaita-Dark" has a hyphen.
INSTANTIATE_TEST_SUITE_P(Styles, StyleTest,
                         testing::Values(StyleCase{"Fusion", "Fusion", true},
                                         StyleCase{"AdwaitaDark", "Adwaita-Dark", false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, CpuPanelShowsTheLoadAfterATick)
{
    TMainForm *form = open();
    QEventLoop loop;
    // Queued, so the loop quits only after the slots connected directly to the same timeout have
    // run; with a direct connection the result would hang on the order of the connections.
    QObject::connect(form->CpuTimer, &QTimer::timeout, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    loop.exec();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^CPU%  \\d+\\.\\d\\d$")).match(form->StatusPanel1->text()).hasMatch())
        << form->StatusPanel1->text().toStdString();
    EXPECT_EQ(form->StatusPanel0->text(), "waiting");
}

struct CpuCase {
    float cpu;
    QLocale::Language language;
    const char *shown;
};

class CpuTextTest : public testing::TestWithParam<CpuCase> {
    // The default locale is shared by the whole process, so a German case would otherwise put
    // decimal commas into later tests.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

// The number is rounded to two decimals, or to four significant digits if that is coarser, and
// then filled up with zeros: 123.456 becomes 123.5 and shows as 123.50, 1234.56 becomes 1235.00.
// It is rounded once only: 1.2345 gives 1.23, where going through 1.235 could give 1.24.
TEST_P(CpuTextTest, FourSignificantDigitsTwoDecimals)
{
    // CpuText() is passed nothing but the number, so the language reaches it through the default
    // locale. German changes the decimal sign but adds no separator for thousands: 1235,00.
    QLocale::setDefault(QLocale(GetParam().language, QLocale::AnyTerritory));
    EXPECT_EQ(TMainForm::CpuText(GetParam().cpu), QString::fromUtf8(GetParam().shown));
}

INSTANTIATE_TEST_SUITE_P(Figures, CpuTextTest,
                         testing::Values(CpuCase{3.14159f, QLocale::English, "CPU%  3.14"},
                                         CpuCase{12.3456f, QLocale::English, "CPU%  12.35"},
                                         CpuCase{0.0f, QLocale::English, "CPU%  0.00"},
                                         CpuCase{123.456f, QLocale::English, "CPU%  123.50"},
                                         CpuCase{1.2345f, QLocale::English, "CPU%  1.23"},
                                         CpuCase{99.996f, QLocale::English, "CPU%  100.00"},
                                         CpuCase{1234.56f, QLocale::English, "CPU%  1235.00"},
                                         CpuCase{3.14159f, QLocale::German, "CPU%  3,14"},
                                         CpuCase{1234.56f, QLocale::German, "CPU%  1235,00"}));

struct MixerCase {
    std::optional<QString> entry; // none: Cancel
    // The setting afterwards; 2, the value at the start, where the entry is cancelled or refused.
    int32_t regler;
    bool error;
};

class MixerEntryTest : public MainWindowTest, public testing::WithParamInterface<MixerCase> {};

TEST_P(MixerEntryTest, EntryBecomesTheLineOrIsRefused)
{
    TMainForm *form = open();
    QString title, prompt, startText, errorText;
    QMessageBox::StandardButtons errorButtons;
    int errorBoxes = 0;
    // Must be in place before the menu command is triggered: the command returns only when its
    // dialogs are closed, and this callback is what closes them. It serves both the input dialog
    // and the error box that may follow.
    const auto answerer = ruvo::test::answerDialogs([&](QWidget *dialog) {
        if (auto *input = qobject_cast<QInputDialog *>(dialog)) {
            title = input->windowTitle();
            prompt = input->labelText();
            startText = input->textValue();
            if (GetParam().entry) {
                input->setTextValue(*GetParam().entry);
                input->accept();
            } else {
                // A valid number is typed before cancelling, so a command that took the text
                // without looking at the answer would leave 55 and fail the test.
                input->setTextValue(QStringLiteral("55"));
                input->reject();
            }
        } else if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            // Counted, not just noted: if a refused entry brought the input dialog up again, this
            // callback would enter the same text once more and the count would go past 1.
            ++errorBoxes;
            errorText = box->text();
            errorButtons = box->standardButtons();
            box->button(QMessageBox::Ok)->click();
        }
    });
    form->MixerMenu->trigger();

    EXPECT_EQ(title, "Mixer");
    EXPECT_EQ(prompt, "Mixer that will be deactivated while playing (2 = Line in; 3 = Microphone):");
    EXPECT_EQ(startText, "2");
    EXPECT_EQ(form->Session->settings().regler, GetParam().regler);
    EXPECT_EQ(errorBoxes, GetParam().error ? 1 : 0);
    if (GetParam().error) {
        EXPECT_EQ(errorText, "You have to insert a real integer value!\r\nTry again!");
        EXPECT_EQ(errorButtons, QMessageBox::Ok);
    }
}

// A leading blank is accepted and a trailing one refused; both $ and 0x mean hexadecimal, so 1F
// gives 31. No range is applied, as -5 and 99 show, except that of the type: 2147483648 is one
// more than an int32_t holds and is refused.
INSTANTIATE_TEST_SUITE_P(Entries, MixerEntryTest,
                         testing::Values(MixerCase{std::nullopt, 2, false}, MixerCase{"3", 3, false},
                                         MixerCase{"abc", 2, true}, MixerCase{"", 2, true},
                                         MixerCase{" 7", 7, false}, MixerCase{"7 ", 2, true},
                                         MixerCase{"$1F", 31, false}, MixerCase{"0x1f", 31, false},
                                         MixerCase{"-5", -5, false}, MixerCase{"99", 99, false},
                                         MixerCase{"2147483648", 2, true}));

// The six are the section's heading and five values, ended by an empty line. Options that are at
// their defaults, such as the length or the replay speed, are not among them.
TEST_F(MainWindowTest, FirstStartWritesTheSixLinesAtClose)
{
    open();
    close();
    EXPECT_EQ(settingsBytes(), "[Ruvo]\r\nTop=118\r\nLeft=232\r\nRegler=2\r\nStayOnTop=0\r\nBeep=0\r\n\r\n");
}

TEST_F(MainWindowTest, ClosingSavesWhatChanged)
{
    TMainForm *form = open();
    form->move(300, 200); // which a Wayland compositor ignores, the saved place kept
    // Changes the line through the session and not through the dialog, so this test depends only
    // on what is saved at closing.
    ASSERT_TRUE(form->Session->request(ruvo::ask::SetMixerLine{3}).ok());
    form->BeepCheckBox->trigger();
    close();
    EXPECT_EQ(settingsBytes(), ruvo::test::onWayland() ? "[Ruvo]\r\nTop=118\r\nLeft=232\r\nRegler=3\r\nStayOnTop=0\r\nBeep=1\r\n\r\n"
                                           : "[Ruvo]\r\nTop=200\r\nLeft=300\r\nRegler=3\r\nStayOnTop=0\r\nBeep=1\r\n\r\n");
}

// The key is written while the option is on and removed when it is off, so after the second round
// the file is again byte for byte that of a first start.
TEST_F(MainWindowTest, MediaKeysIsOffAtFirstAndKeptOnlyWhileOn)
{
    TMainForm *form = open();
    EXPECT_TRUE(form->MediaKeysCheckBox->isCheckable());
    EXPECT_FALSE(form->MediaKeysCheckBox->isChecked());
    EXPECT_TRUE(form->Options1->actions().contains(form->MediaKeysCheckBox));
    form->MediaKeysCheckBox->trigger();
    close();
    EXPECT_EQ(settingsBytes(),
              "[Ruvo]\r\nTop=118\r\nLeft=232\r\nRegler=2\r\nStayOnTop=0\r\nBeep=0\r\nMediaKeys=1\r\n\r\n");

    // A new window that reads the file just written; the pointer from the first open() must not be
    // used after close().
    form = open();
    EXPECT_TRUE(form->MediaKeysCheckBox->isChecked());
    form->MediaKeysCheckBox->trigger();
    close();
    EXPECT_EQ(settingsBytes(), "[Ruvo]\r\nTop=118\r\nLeft=232\r\nRegler=2\r\nStayOnTop=0\r\nBeep=0\r\n\r\n");
}

TEST_F(MainWindowTest, WaveformGrowsTheWindowBelowTheButtonsAndIsKeptOnlyWhileOn)
{
    TMainForm *form = open();
    // The menu bar keeps its three titles in sight: a fourth would push "?" behind an arrow.
    EXPECT_TRUE(form->Options1->actions().contains(form->WaveformCheckBox));
    for (QMenu *menu : {form->File1, form->Options1, form->N1}) {
        const QRect title = form->MainMenu->actionGeometry(menu->menuAction());
        EXPECT_TRUE(form->MainMenu->rect().contains(title)) << menu->title().toStdString();
    }
    EXPECT_TRUE(form->WaveformCheckBox->isCheckable());
    EXPECT_FALSE(form->WaveformCheckBox->isChecked());
    EXPECT_FALSE(form->Meter->isVisible()) << "the meter shows only while recording";
    // Size and button positions are taken before the option is switched, as the reference for both
    // the growing and the shrinking back.
    const QSize designed = form->size();
    const QRect buttons = form->PlayBtn->geometry();

    form->WaveformCheckBox->trigger();
    // The window system grants the new size in its own time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->size() != designed; }, 2000));
    EXPECT_TRUE(form->Waveform->isVisible());
    // The window grows by exactly the waveform's height and by nothing in width, so the buttons
    // need not move.
    EXPECT_EQ(form->size(), designed + QSize(0, form->Waveform->height()));
    EXPECT_GT(form->Waveform->height(), 0);
    EXPECT_EQ(form->Waveform->width(), designed.width());
    // Both points are mapped to the window's coordinates before they are compared, since each
    // widget counts from its own corner. The waveform's top has to meet the client area's bottom
    // with neither gap nor overlap.
    EXPECT_EQ(form->Waveform->mapTo(form, QPoint(0, 0)).y(), form->ClientArea->mapTo(form, QPoint(0, form->ClientArea->height())).y());
    EXPECT_EQ(form->PlayBtn->geometry(), buttons);
    close();
    EXPECT_EQ(settingsBytes(),
              "[Ruvo]\r\nTop=118\r\nLeft=232\r\nRegler=2\r\nStayOnTop=0\r\nBeep=0\r\nWaveform=1\r\n\r\n");

    form = open();
    EXPECT_TRUE(form->WaveformCheckBox->isChecked());
    EXPECT_TRUE(form->Waveform->isVisible());
    form->WaveformCheckBox->trigger();
    // Here the wait is for the exact design size and not for just any change, so a window that
    // shrinks only part of the way fails.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->size() == designed; }, 2000));
    close();
    EXPECT_EQ(settingsBytes(), "[Ruvo]\r\nTop=118\r\nLeft=232\r\nRegler=2\r\nStayOnTop=0\r\nBeep=0\r\n\r\n");
}

TEST_F(MainWindowTest, ExitEndsTheMessageLoopAndSaves)
{
    open();
    // A timer of zero fires only once the loop below is running; an exit asked for before exec()
    // would not end it, and the test would hang.
    QTimer::singleShot(0, form_->Exit1, &QAction::trigger);
    EXPECT_EQ(QApplication::exec(), 0);
    // The window is destroyed by the time the loop has returned, and the global pointer is cleared
    // with it, so neither can be used after an exit.
    EXPECT_TRUE(form_.isNull());
    EXPECT_EQ(MainForm, nullptr);
    EXPECT_TRUE(settingsBytes().startsWith("[Ruvo]\r\nTop=118\r\n"));
}

struct SettingsCase {
    const char *file;
    QPoint position;
    int32_t regler;
    bool stayOnTop;
    bool beep;
};

class SettingsReadTest : public MainWindowTest, public testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsReadTest, StartTakesTheFileValues)
{
    // The file has to be there before open(), because the window reads its settings as it starts.
    writeSettings(GetParam().file);
    TMainForm *form = open();
    EXPECT_EQ(form->Placement->position(), GetParam().position);
    EXPECT_EQ(form->Session->settings().regler, GetParam().regler);
    EXPECT_EQ(form->StayOnTopCheckBox->isChecked(), GetParam().stayOnTop);
    EXPECT_EQ(bool(form->windowFlags() & Qt::WindowStaysOnTopHint), GetParam().stayOnTop);
    EXPECT_EQ(form->BeepCheckBox->isChecked(), GetParam().beep);
    EXPECT_TRUE(form->isVisible());
}

// Each value falls back on its own: an unreadable Top gives 118 while Left=-20 beside it is kept.
// Numbers may be hexadecimal, the section's name may be in either case, and a switch is on for a
// value other than 0, as Beep=7 shows.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsReadTest,
    testing::Values(SettingsCase{"[Ruvo]\r\nRegler=0x3\r\n", {232, 118}, 3, false, false},
                    SettingsCase{"[Ruvo]\r\nRegler=abc\r\n", {232, 118}, 2, false, false},
                    SettingsCase{"[Ruvo]\r\nStayOnTop=1\r\nBeep=1\r\n", {232, 118}, 2, true, true},
                    SettingsCase{"[ruvo]\r\nTop=40\r\nLeft=60\r\nStayOnTop=0\r\nBeep=7\r\n", {60, 40}, 2, false, true},
                    SettingsCase{"[Ruvo]\r\nTop=x\r\nLeft=-20\r\n", {-20, 118}, 2, false, false}));

struct ReplayOptionsCase {
    const char *file;
    bool keepRecording;
    int32_t length;
    int32_t speed; // the Replay speed checked
    const char *saved; // after closing at once
};

class ReplayOptionsFileTest : public MainWindowTest, public testing::WithParamInterface<ReplayOptionsCase> {};

TEST_P(ReplayOptionsFileTest, ReadAtStartAndWrittenOnlyWhenNotDefault)
{
    writeSettings(GetParam().file);
    TMainForm *form = open();
    EXPECT_EQ(form->KeepRecordingCheckBox->isChecked(), GetParam().keepRecording);
    // A capture is "recording" once the server delivers: a loaded machine may take a moment.
    const QString state = GetParam().keepRecording ? "recording" : "waiting";
    // KeepRecording=1 starts recording with the window, without a click on Start.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->StatusLabel->text() == state; }, 5000))
        << form->StatusLabel->text().toStdString();
    EXPECT_EQ(form->Session->ring().length(), GetParam().length);
    EXPECT_EQ(form->Session->ring().segmentCount(), ruvo::segmentsFor(GetParam().length));
    QStringList checked;
    for (const QAction *action : form->ReplaySpeedMenu->actions())
        if (action->isChecked())
            checked << action->text();
    // Comparing the whole list also proves that exactly one speed is checked.
    EXPECT_EQ(checked, QStringList{QStringLiteral("%1 %").arg(GetParam().speed)});
    close();
    EXPECT_EQ(settingsBytes(), GetParam().saved);
}

// A length of 601 or 0 is read as 10, and a speed of 80, which is not offered, as 100. A key that
// stays keeps its place in the file, so KeepRecording comes before Top here; keys that were
// missing are added at the end, and those at their default are taken out.
INSTANTIATE_TEST_SUITE_P(
    Files, ReplayOptionsFileTest,
    testing::Values(
        ReplayOptionsCase{"[Ruvo]\r\nKeepRecording=1\r\nLength=60\r\nReplaySpeed=75\r\n", true, 60, 75,
                          "[Ruvo]\r\nKeepRecording=1\r\nLength=60\r\nReplaySpeed=75\r\nTop=118\r\nLeft=232\r\nRegler=2\r\nStayOnTop=0\r\nBeep=0\r\n\r\n"},
        ReplayOptionsCase{"[Ruvo]\r\nKeepRecording=0\r\nLength=10\r\nReplaySpeed=100\r\n", false, 10, 100,
                          "[Ruvo]\r\nTop=118\r\nLeft=232\r\nRegler=2\r\nStayOnTop=0\r\nBeep=0\r\n\r\n"},
        ReplayOptionsCase{"[Ruvo]\r\nLength=601\r\nReplaySpeed=80\r\n", false, 10, 100,
                          "[Ruvo]\r\nTop=118\r\nLeft=232\r\nRegler=2\r\nStayOnTop=0\r\nBeep=0\r\n\r\n"},
        ReplayOptionsCase{"[Ruvo]\r\nLength=0\r\nReplaySpeed=50\r\n", false, 10, 50,
                          "[Ruvo]\r\nReplaySpeed=50\r\nTop=118\r\nLeft=232\r\nRegler=2\r\nStayOnTop=0\r\nBeep=0\r\n\r\n"}));

struct RecordOnSoundCase {
    const char *file;
    bool on;
    std::array<int, 3> shown; // threshold, seconds before, hang, as the dialog shows them
    const char *saved;        // after the dialog is cancelled and the window closed
};

class RecordOnSoundFileTest : public MainWindowTest, public testing::WithParamInterface<RecordOnSoundCase> {};

// Out of range reads as the default; a cancelled dialog changes nothing; only what is not default is written.
TEST_P(RecordOnSoundFileTest, ShownInItsDialogAndWrittenOnlyWhenNotDefault)
{
    writeSettings(GetParam().file);
    TMainForm *form = open();
    EXPECT_EQ(form->RecordOnSoundMenu->isChecked(), GetParam().on);
    // Starts as the opposite of what is expected, so the test fails if the dialog never appears.
    bool shownOn = !GetParam().on;
    std::array<int, 3> shown{};
    const auto answerer = ruvo::test::answerDialogs([&](QWidget *dialog) {
        auto *options = qobject_cast<ruvo::RecordOnSoundDialog *>(dialog);
        // Inside a lambda a failed ASSERT leaves only the lambda, which must therefore return
        // nothing; the test itself goes on and fails on the values below.
        ASSERT_NE(options, nullptr);
        shownOn = options->on();
        shown = {options->options().threshold, options->options().before, options->options().hang};
        // The switch is changed before the dialog is cancelled, so that there is something to
        // discard; the check after the command would not notice a lost Cancel otherwise.
        options->findChild<QCheckBox *>()->toggle();
        options->reject();
    });
    form->RecordOnSoundMenu->trigger();
    EXPECT_EQ(shownOn, GetParam().on);
    EXPECT_EQ(shown, GetParam().shown);
    EXPECT_EQ(form->RecordOnSoundMenu->isChecked(), GetParam().on) << "a cancelled dialog changed it";
    close();
    EXPECT_EQ(settingsBytes(), GetParam().saved);
}

// In the last case the dialog shows 5 seconds because the ring is only that long, but the file
// keeps SoundBefore=8: the limit applies to the value in use and not to the one saved.
INSTANTIATE_TEST_SUITE_P(
    Files, RecordOnSoundFileTest,
    testing::Values(
        RecordOnSoundCase{"[Ruvo]\r\nRecordOnSound=1\r\nSoundThreshold=-55\r\nSoundBefore=8\r\nSoundHang=3\r\n", true,
                          {-55, 8, 3},
                          "[Ruvo]\r\nRecordOnSound=1\r\nSoundThreshold=-55\r\nSoundBefore=8\r\nSoundHang=3\r\nTop=118\r\n"
                          "Left=232\r\nRegler=2\r\nStayOnTop=0\r\nBeep=0\r\n\r\n"},
        RecordOnSoundCase{"[Ruvo]\r\nRecordOnSound=0\r\nSoundThreshold=-40\r\nSoundBefore=2\r\nSoundHang=2\r\n", false,
                          {-40, 2, 2}, "[Ruvo]\r\nTop=118\r\nLeft=232\r\nRegler=2\r\nStayOnTop=0\r\nBeep=0\r\n\r\n"},
        RecordOnSoundCase{"[Ruvo]\r\nSoundThreshold=3\r\nSoundBefore=-1\r\nSoundHang=0\r\n", false, {-40, 2, 2},
                          "[Ruvo]\r\nTop=118\r\nLeft=232\r\nRegler=2\r\nStayOnTop=0\r\nBeep=0\r\n\r\n"},
        // The seconds before a sound are what the ring holds at most.
        RecordOnSoundCase{"[Ruvo]\r\nLength=5\r\nSoundBefore=8\r\n", false, {-40, 5, 2},
                          "[Ruvo]\r\nLength=5\r\nSoundBefore=8\r\nTop=118\r\nLeft=232\r\nRegler=2\r\nStayOnTop=0\r\n"
                          "Beep=0\r\n\r\n"}));

TEST_F(MainWindowTest, ReplaySpeedFromTheMenuIsSavedUnlessItIsAHundred)
{
    TMainForm *form = open();
    const QList<QAction *> speeds = form->ReplaySpeedMenu->actions();
    // Fatal, because the lines below reach into the list by index: 0 is 100 % and 2 is 75 %.
    ASSERT_EQ(speeds.size(), 4);
    speeds[2]->trigger(); // 75 %
    EXPECT_FALSE(speeds[0]->isChecked()) << "more than one speed checked";
    close();
    EXPECT_TRUE(settingsBytes().contains("ReplaySpeed=75\r\n"));

    form = open();
    EXPECT_TRUE(form->ReplaySpeedMenu->actions()[2]->isChecked());
    form->ReplaySpeedMenu->actions()[0]->trigger();
    close();
    EXPECT_FALSE(settingsBytes().contains("ReplaySpeed"));
}

TEST_F(MainWindowTest, LengthFromTheMenuTakesEffectAtOnceAndIsSaved)
{
    TMainForm *form = open();
    const auto answerer = ruvo::test::answerDialogs([](QWidget *dialog) {
        auto *input = qobject_cast<QInputDialog *>(dialog);
        ASSERT_NE(input, nullptr);
        input->setIntValue(30);
        input->accept();
    });
    form->LengthMenu->trigger();
    // The ring already has its new length when the menu command returns, without a restart of the
    // program.
    EXPECT_EQ(form->Session->ring().length(), 30);
    EXPECT_EQ(form->Session->ring().segmentCount(), ruvo::segmentsFor(30));
    QStringList offered;
    // Choices that do not suit the ring's length stay in the menu as hidden actions, so only the
    // visible ones are counted. With 30 seconds these are 5 and 15.
    for (const QAction *action : form->PlayLastMenu->actions())
        if (action->isVisible())
            offered.append(action->text());
    EXPECT_EQ(offered, (QStringList{"5 seconds", "15 seconds"}));
    close();
    EXPECT_EQ(settingsBytes(), "[Ruvo]\r\nTop=118\r\nLeft=232\r\nRegler=2\r\nStayOnTop=0\r\nBeep=0\r\nLength=30\r\n\r\n");
}

// Where the compositor alone keeps a window on top, StayOnTop says so rather
// than doing nothing, and the setting is kept as it was for a desktop where it works.
TEST_F(MainWindowTest, StayOnTopOnWaylandIsOfferedAsWhatItIsAndItsSettingKept)
{
    if (!ruvo::test::onWayland())
        GTEST_SKIP() << "only under a Wayland compositor";
    writeSettings("[Ruvo]\r\nTop=40\r\nLeft=60\r\nStayOnTop=1\r\n");
    TMainForm *form = open();
    EXPECT_TRUE(form->StayOnTopCheckBox->isChecked());
    EXPECT_FALSE(form->StayOnTopCheckBox->isEnabled());
    EXPECT_TRUE(form->StayOnTopCheckBox->toolTip().contains(QStringLiteral("Wayland")))
        << form->StayOnTopCheckBox->toolTip().toStdString();
    // A QMenu shows the tooltips of its actions only if told to; without this the explanation
    // would be set but never seen.
    EXPECT_TRUE(form->Options1->toolTipsVisible());
    // Triggering a disabled action does nothing, so the check mark and the saved 1 must both
    // outlast it.
    form->StayOnTopCheckBox->trigger();
    EXPECT_TRUE(form->StayOnTopCheckBox->isChecked());
    close();
    EXPECT_EQ(settingsBytes(), "[Ruvo]\r\nTop=40\r\nLeft=60\r\nStayOnTop=1\r\nRegler=2\r\nBeep=0\r\n\r\n");
}

TEST_F(MainWindowTest, StayOnTopTwiceReturnsToNormal)
{
    if (ruvo::test::onWayland())
        GTEST_SKIP() << "a Wayland compositor keeps no program's window on top";
    TMainForm *form = open();
    // A place other than the default, so a window that falls back to its starting position is
    // noticed. Changing the flags of a shown window hides it in Qt, which is why visibility and
    // position are checked after both switches.
    form->move(100, 90);
    form->StayOnTopCheckBox->trigger();
    EXPECT_TRUE(form->StayOnTopCheckBox->isChecked());
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->pos(), QPoint(100, 90));
    form->StayOnTopCheckBox->trigger();
    EXPECT_FALSE(form->StayOnTopCheckBox->isChecked());
    EXPECT_FALSE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->pos(), QPoint(100, 90));
}

TEST_F(MainWindowTest, FurtherSectionSurvivesASave)
{
    // The foreign section and the unknown key Extra must come through unchanged and in place; only
    // the four missing keys are added, at the end of the program's own section.
    writeSettings("[Other]\r\nKey=Value\r\n\r\n[Ruvo]\r\nRegler=5\r\nExtra=1\r\n\r\n");
    open();
    close();
    EXPECT_EQ(settingsBytes(), "[Other]\r\nKey=Value\r\n\r\n"
                               "[Ruvo]\r\nRegler=5\r\nExtra=1\r\nTop=118\r\nLeft=232\r\nStayOnTop=0\r\nBeep=0\r\n\r\n");
}

TEST_F(MainWindowTest, WebsiteAndHelpOpenTheirAddresses)
{
    UrlRecorder recorder;
    // The handlers catch the addresses before a browser starts. "file" is needed as well, since
    // the help is a local page.
    for (const char *scheme : {"http", "https", "file"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "open");
    TMainForm *form = open();
    const QString homePage = QString::fromLatin1(ruvo::config::homePage);
    EXPECT_EQ(QStringLiteral("http://") + form->WebsiteMenu->text(), homePage);
    form->WebsiteMenu->trigger();
    form->Help1->trigger();
    // Handlers apply to the whole process, so they are removed right after use and before the
    // assertion below, which could leave the test early.
    for (const char *scheme : {"http", "https", "file"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));

    // Help1 is not visible, yet triggering it opens its page, the second address recorded.
    EXPECT_FALSE(form->Help1->isVisible());
    ASSERT_EQ(recorder.urls.size(), 2);
    EXPECT_EQ(recorder.urls[0], QUrl(homePage));
    EXPECT_EQ(recorder.urls[1],
              QUrl::fromLocalFile(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("ruvo.htm"))));
}

TEST_F(MainWindowTest, InfoShowsTheAboutBoxModally)
{
    TMainForm *form = open();
    // The command shows the global AboutForm and does not make a box of its own, so the test has
    // to create it first.
    AboutForm = new TAboutForm;
    bool shownModally = false;
    const auto answerer = ruvo::test::answerDialogs([&](QWidget *dialog) {
        shownModally = dialog == AboutForm;
        AboutForm->reject();
    });
    form->Info1->trigger();
    EXPECT_TRUE(shownModally);
    EXPECT_FALSE(AboutForm->isVisible());
    // Closing the box only hides it, so the test deletes it and clears the global pointer, which
    // would otherwise dangle in later tests.
    delete AboutForm;
    AboutForm = nullptr;
}

} // namespace

#include "MainWindowTest.moc"
