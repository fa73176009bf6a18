// The main window: start-up and shutdown, status display, menu commands, settings, recording and replay.
#include "Main.h"

#include "About.h"
#include "ClickAtOnce.h"
#include "Config.h"
#include "FrameClock.h"
#include "IniFile.h"
#include "InputChoice.h"
#include "IntegerText.h"
#include "LevelMeter.h"
#include "LineMend.h"
#include "MenuKeys.h"
#include "Mixer.h"
#include "Mpris.h"
#include "MuteNote.h"
#include "RemoteControl.h"
#include "RoomForText.h"
#include "StatusNotice.h"
#include "WaveformView.h"
#include "WhilePainting.h"
#include "WindowPlacement.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QInputDialog>
#include <QLayout>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>
#include <utility>

TMainForm *MainForm = nullptr;

namespace {
// Where the window stands until the settings move it.
constexpr QPoint DesignPosition{232, 118};
const QString SettingsSection = QStringLiteral("Ruvo");
// While capture waits for the sound server, how often to look whether it is back.
constexpr std::chrono::milliseconds CaptureCheckInterval{250};
} // namespace

TMainForm::TMainForm(const QString &settingsPath)
    : Timer(new QTimer(this)), CpuTimer(new QTimer(this)), SettingsPath(settingsPath)
{
    // Set before FormCreate, as the capture callback finds the window through it.
    ::MainForm = this;
    setupUi(this);
    // A style that draws larger than the design gets the room it needs; the status bar spans the window.
    StatusBar->setFixedWidth(StatusBar->minimumWidth() + ruvo::makeRoomForText(ClientArea).width());
    new ruvo::MenuKeys(MainMenu);
    // The meter fills the gap between the status label and the buttons, shown only while recording.
    Meter = new ruvo::LevelMeter(Ring, ClientArea);
    Meter->setGeometry(StatusLabel->x(), StatusLabel->geometry().bottom() + 1, StatusLabel->width(),
                       StartBtn->y() - StatusLabel->geometry().bottom() - 1);
    // The waveform below the buttons: shown, the window grows by it; hidden, it is as designed.
    Waveform = new ruvo::WaveformView(Ring, [this] {
        return ruvo::WaveformView::Playhead{Replayer.heardFrames(), Replayer.frames()};
    });
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(takeCentralWidget());
    column->addWidget(Waveform);
    setCentralWidget(body);
    Waveform->hide();
    connect(WaveformCheckBox, &QAction::toggled, Waveform, &QWidget::setVisible);
    // One frame clock for both while recording or replaying, so that they are painted together; in step with
    // the processor-load meter, so that recording wakes the window 30 times a second rather than 40.
    CpuTimer->setInterval(100);
    CpuTimer->setTimerType(Qt::PreciseTimer); // no frame of its own lands just beside one of the beat's
    auto *frames = new ruvo::FrameClock(*CpuTimer, ruvo::LevelMeter::FramesPerSecond, this);
    connect(frames, &ruvo::FrameClock::frame, Meter, &ruvo::LevelMeter::frame);
    connect(frames, &ruvo::FrameClock::frame, Waveform, &ruvo::WaveformView::frame);
    // The meter and the waveform are one view: off, the window is as designed and nothing of them is timed.
    const auto followView = [this, frames] {
        const bool shown = WaveformCheckBox->isChecked();
        const QString status = StatusLabel->text();
        if (shown && status == QStringLiteral("recording"))
            Meter->start();
        else
            Meter->stop();
        if (shown && (status == QStringLiteral("recording") || status == QStringLiteral("playing")))
            frames->start();
        else
            frames->stop();
        Waveform->frame();
    };
    connect(this, &TMainForm::StatusChanged, this, followView);
    connect(WaveformCheckBox, &QAction::toggled, this, followView);
    connect(Meter, &ruvo::LevelMeter::silenceChanged, this, [this] {
        if (Timer->isActive()) // recording
            ShowCaptureState();
    });
    for (QAbstractButton *button : {StartBtn, StopBtn, PlayBtn})
        new ruvo::ClickAtOnce(button);
    setAttribute(Qt::WA_DeleteOnClose);
    // Title bar: system menu and minimize only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // A native window from the start, so that positions count its frame
    // wherever the platform knows one; BASS_Init takes its handle too.
    create();
    move(DesignPosition);
    StatusBar->addWidget(StatusPanel0);
    StatusBar->addWidget(StatusPanel1, 1); // the last panel reaches to the right edge
    StartBtn->setFocus();
    SaveNotice = new StatusNotice(StatusBar, {StatusPanel0, StatusPanel1});
    // Results of a save wait while a replay holds the window.
    Saver = new MomentSaver(Ring, this, SaveNotice, StatusLabel, [this] { return Busy; });
    Input = new ruvo::InputChoice(SaveNotice, this);
    Mend = new ruvo::LineMend(Busy, this);
    connect(Mend, &ruvo::LineMend::unmuted, SaveNotice, [this](const QString &message) {
        SaveNotice->showMessage(message, std::chrono::seconds(10));
    });
    connect(Mend, &ruvo::LineMend::tried, this, [this] {
        if (ClosePending)
            close();
    });

    WebsiteMenu->setText(ruvo::withoutScheme(QString::fromLatin1(ruvo::config::homePage)));

    Timer->setInterval(1000);
    Timer->setTimerType(Qt::PreciseTimer); // it paces the segments
    connect(Timer, &QTimer::timeout, this, &TMainForm::TimerTimer);
    connect(CpuTimer, &QTimer::timeout, this, &TMainForm::CpuTimerTimer);
    connect(StartBtn, &QPushButton::clicked, this, &TMainForm::StartBtnClick);
    connect(StopBtn, &QPushButton::clicked, this, &TMainForm::StopBtnClick);
    connect(PlayBtn, &QPushButton::clicked, this, &TMainForm::PlayBtnClick);
    connect(SaveMenu, &QAction::triggered, Saver, &MomentSaver::save);
    connect(SaveAsMenu, &QAction::triggered, Saver, &MomentSaver::saveAs);
    connect(Exit1, &QAction::triggered, this, &TMainForm::Exit1Click);
    connect(MixerMenu, &QAction::triggered, this, &TMainForm::MixerMenuClick);
    connect(InputMenu, &QAction::triggered, this, [this] { Input->choose(this); });
    connect(StayOnTopCheckBox, &QAction::triggered, this, &TMainForm::StayOnTopCheckBoxClick);
    connect(LengthMenu, &QAction::triggered, this, &TMainForm::LengthMenuClick);
    for (const int32_t seconds : ruvo::ExcerptLengths)
        PlayLastMenu->addAction(QStringLiteral("%1 seconds").arg(seconds), this, [this, seconds] { PlayLastClick(seconds); })
            ->setData(seconds);
    auto *speeds = new QActionGroup(ReplaySpeedMenu);
    for (const int32_t speed : ruvo::ReplaySpeeds) {
        QAction *action = speeds->addAction(QStringLiteral("%1 %").arg(speed));
        action->setCheckable(true);
        action->setData(speed);
        connect(action, &QAction::triggered, this, [this, speed] { Options.speed = speed; });
    }
    ReplaySpeedMenu->addActions(speeds->actions());
    connect(Info1, &QAction::triggered, this, &TMainForm::Info1Click);
    connect(Help1, &QAction::triggered, this, &TMainForm::Help1Click);
    connect(WebsiteMenu, &QAction::triggered, this, &TMainForm::WebsiteMenuClick);
    CpuTimer->start();

    FormCreate();
}

TMainForm::~TMainForm()
{
    FormDestroy();
    ::MainForm = nullptr;
}

void TMainForm::FormCreate()
{
    BASS_Init(1, 44100, 0, reinterpret_cast<void *>(winId()), nullptr);
    BASS_RecordInit(0);
    Ring.seed();
    ReadSettings();
    ShowStatus(QStringLiteral("waiting"));
    Mend->watch(std::chrono::milliseconds(0), QStringLiteral("left muted by an earlier run"));
    if (KeepRecordingCheckBox->isChecked())
        StartBtnClick();
}

void TMainForm::FormDestroy()
{
    BASS_Stop();
    BASS_RecordFree();
    BASS_Free();
    WriteSettings();
}

void TMainForm::ShowStatus(const QString &text)
{
    StatusLabel->setText(text);
    StatusPanel0->setText(StatusLabel->text());
    emit StatusChanged(text);
}

QString TMainForm::CpuText(float cpu)
{
    // Rounded once, to two decimals or to four significant digits where that is coarser.
    const int decimals = cpu < 100 ? 2 : cpu < 1000 ? 1 : 0;
    const double scale = std::pow(10.0, decimals);
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return QStringLiteral("CPU%  ") + locale.toString(std::round(cpu * scale) / scale, 'f', 2);
}

void TMainForm::CpuTimerTimer()
{
    // An unchanged load costs no formatting, an unchanged figure no painting: an idle window stays idle.
    const float cpu = BASS_GetCPU();
    if (cpu == ShownCpu)
        return;
    ShownCpu = cpu;
    const QString text = CpuText(cpu);
    if (text == StatusPanel1->text())
        return;
    StatusPanel1->setText(text);
    StatusBar->repaint();
}

void TMainForm::StartBtnClick()
{
    Ring.continueRecording();
    Busy = true;
    ruvo::runWhilePainting([this] { RecordChannel = BASS_RecordStart(44100, 2, 0, RecordProc, 0); });
    Busy = false;
    Captured = false;
    // The first tick comes when the segment that goes on holds a second.
    Timer->start(Ring.untilFull());
    StopBtn->setEnabled(true);
    StartBtn->setEnabled(false);
    PlayBtn->setEnabled(false);
    StopBtn->setFocus();
    ShowCaptureState();
    if (ClosePending)
        close();
}

void TMainForm::StopBtnClick()
{
    // Keep recording: what comes during the replay is kept too, unless it
    // comes from the line the replay mutes, which would give only silence.
    Busy = true;
    const bool recordOn = KeepRecordingCheckBox->isChecked() && !RecordsMixerLine(Regler);
    Busy = false;
    if (!recordOn) {
        Timer->stop();
        BASS_ChannelStop(RecordChannel);
        StartBtn->setEnabled(true);
        PlayBtn->setEnabled(true);
        StopBtn->setEnabled(false);
    }
    PlayBtnClick();
}

void TMainForm::TimerTimer()
{
    // Paced by the audio, not the clock: a segment holds a second of it,
    // and while the server is away nothing held is emptied.
    Ring.advanceWhenFull();
    Timer->setInterval(ShowCaptureState() ? Ring.untilFull() : CaptureCheckInterval);
}

bool TMainForm::ShowCaptureState()
{
    // Said alike everywhere the state shows (the label, the remote, the media keys): a recording with no
    // server to capture from records nothing, and its audio stays as it was until capture goes on.
    const bool capturing = BASS_ChannelIsActive(RecordChannel) == BASS_ACTIVE_PLAYING;
    Captured = Captured || capturing;
    if (Replayer.running()) // recording goes on behind a replay, which the status tells until it is over
        return capturing;
    const QString state = capturing ? QStringLiteral("recording")
                          : Captured ? QStringLiteral("interrupted")
                                     : QStringLiteral("unavailable");
    if (state != StatusLabel->text())
        ShowStatus(state);
    StatusPanel0->setText(capturing && Meter->silent() ? QStringLiteral("no input") : state);
    if (capturing)
        Input->watchCapture();
    return capturing;
}

BOOL RecordProc(HRECORD, const void *Buffer, DWORD Length, DWORD)
{
    MainForm->Ring.append(Buffer, Length);
    return TRUE;
}

void TMainForm::PlayBtnClick()
{
    // The window keeps painting during a replay, and drops user input until
    // it is over; the buttons show it. A recording that goes on meanwhile
    // keeps the segment timer ticking, and the replay plays a copy of the
    // ring as it was, so that capture may go on filling it.
    const bool recordOn = Timer->isActive();
    Busy = true;
    Replayer.begin();
    CpuTimer->stop();
    QPushButton *const buttons[] = {StartBtn, StopBtn, PlayBtn};
    std::array<bool, 3> enabled{};
    for (std::size_t i = 0; i < enabled.size(); ++i) {
        enabled[i] = buttons[i]->isEnabled();
        buttons[i]->setEnabled(false);
    }

    if (BeepCheckBox->isChecked())
        QApplication::beep();
    MuteMixerLine(1, Regler);
    ShowStatus(QStringLiteral("playing"));
    StatusLabel->repaint();
    StatusBar->repaint();

    if (!recordOn)
        Ring.finalize();
    const auto held = recordOn ? ruvo::ReplayExcerpt::Held::Copied : ruvo::ReplayExcerpt::Held::InPlace;
    const ruvo::ReplayExcerpt excerpt(Ring, std::exchange(ReplaySeconds, std::nullopt), held);
    Replayer.play(excerpt.images(), Options.speed);

    MuteMixerLine(0, Regler);
    Mend->watch(std::chrono::seconds(1), QStringLiteral("left muted while the server was away"));
    for (std::size_t i = 0; i < enabled.size(); ++i)
        buttons[i]->setEnabled(enabled[i]);
    (recordOn ? StopBtn : StartBtn)->setFocus();

    CpuTimer->start();
    Replayer.end();
    Busy = false;
    // Shown once the window takes commands again: remote ones held meanwhile follow it.
    if (recordOn)
        ShowCaptureState();
    else
        ShowStatus(QStringLiteral("waiting"));
    if (BeepCheckBox->isChecked())
        QApplication::beep();
    if (ClosePending)
        close();
    else if (KeepRecordingCheckBox->isChecked() && !recordOn)
        StartBtnClick();
}

void TMainForm::CloseNow()
{
    Replayer.stop(); // nothing when none runs
    close();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    if (Busy) {
        ClosePending = true;
        event->ignore();
    }
}

namespace {
// A modal message with an OK button, titled like the program.
void ShowMessage(const QString &text)
{
    QMessageBox(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text, QMessageBox::Ok, MainForm).exec();
}
} // namespace

void MuteMixerLine(uint8_t Mute, int32_t Line)
{
    // The server is asked on a thread of its own, the window painting
    // meanwhile; the answer, if any, comes from here.
    QString error;
    ruvo::runWhilePainting([&] {
        // 1, 2: no mixer device, or it can't be opened: nothing to mute, nothing to say.
        ruvo::Mixer mixer;
        if (mixer.open() != ruvo::Mixer::OpenResult::Opened)
            return;
        // What the last mute noted comes first: unmuting is restoring it, and
        // a line left muted by an earlier run is the user's again before a mute looks at it.
        const auto restored = ruvo::restoreNotedSource(mixer);
        if (Mute == 0) {
            if (restored.outcome == ruvo::NoteRestore::Outcome::SetFailed)
                error = QStringLiteral("SetControlDetails Error");
            return;
        }
        // 3: the source line; none of that type mutes nothing. Leaving closes the mixer.
        const auto line = mixer.findSourceLine(ruvo::mixer::SourceFirst + static_cast<uint32_t>(Line));
        if (!line)
            return;
        // 4: its mute switch, and whether it is on.
        const auto muteSwitch = mixer.findMuteSwitch(*line);
        const auto muted = muteSwitch ? mixer.muted(*muteSwitch) : std::nullopt;
        if (!muted) {
            error = QStringLiteral("GetLineInfo Error");
            return;
        }
        // Muted by the user: left as it is, and so it stays after the replay.
        if (*muted)
            return;
        // 5: set it, noted first, so that whatever ends this run, the next one can restore it.
        ruvo::writeMuteNote(line->name);
        if (!mixer.setMute(*muteSwitch, true))
            error = QStringLiteral("SetControlDetails Error");
        // 6.
        mixer.close();
    });
    if (!error.isEmpty())
        ShowMessage(error);
}

bool RecordsMixerLine(int32_t Line)
{
    const DWORD source = BASS_RecordGetSource();
    if (source == DWORD(-1))
        return true; // nothing to tell by
    std::optional<ruvo::MixerLine> line;
    ruvo::runWhilePainting([&] {
        ruvo::Mixer mixer;
        if (mixer.open() == ruvo::Mixer::OpenResult::Opened)
            line = mixer.findSourceLine(ruvo::mixer::SourceFirst + static_cast<uint32_t>(Line));
    });
    return line && line->id == source;
}

void TMainForm::ConnectRemote(ruvo::RemoteControl &remote)
{
    connect(&remote, &ruvo::RemoteControl::activateRequested, this, [this] {
        setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
        raise();
        activateWindow();
    });
    connect(&remote, &ruvo::RemoteControl::startRequested, this, &TMainForm::StartBtnClick);
    connect(&remote, &ruvo::RemoteControl::stopRequested, this, &TMainForm::StopBtnClick);
    connect(&remote, &ruvo::RemoteControl::playRequested, this, &TMainForm::PlayBtnClick);
    connect(&remote, &ruvo::RemoteControl::replayLastRequested, this, &TMainForm::PlayLastClick);
    connect(&remote, &ruvo::RemoteControl::quitRequested, this, &TMainForm::close);
    connect(this, &TMainForm::StatusChanged, &remote, &ruvo::RemoteControl::setState);
    remote.setState(StatusLabel->text());
    // The remote outlives the window: a command coming as the program ends finds it not busy.
    remote.setSaveAction([self = QPointer(this)](const QString &file, MomentSaver::Done done) {
        if (self)
            self->Saver->saveTo(file, std::move(done));
        else
            done({}, QStringLiteral("Ruvo is closing"));
    });
    remote.setBusyQuery([self = QPointer(this)] { return self && self->Busy; });
    connect(Mend, &ruvo::LineMend::tried, &remote, &ruvo::RemoteControl::busyEnded);
    remote.setReplayStop([self = QPointer(this)] {
        if (!self || !self->Replayer.running())
            return false;
        self->Replayer.stop();
        return true;
    });

    auto *mediaKeys = new ruvo::Mpris(remote, this);
    connect(MediaKeysCheckBox, &QAction::toggled, mediaKeys, &ruvo::Mpris::setEnabled);
    mediaKeys->setEnabled(MediaKeysCheckBox->isChecked());
}

void TMainForm::Exit1Click()
{
    close();
}

void TMainForm::MixerMenuClick()
{
    const QString start = QString::number(Regler);
    bool accepted = false;
    const QPointer<TMainForm> self(this);
    const QString entry = QInputDialog::getText(
        this, QStringLiteral("Mixer"),
        QStringLiteral("Mixer that will be deactivated while playing (2 = Line in; 3 = Microphone):"),
        QLineEdit::Normal, start, &accepted);
    // Closed meanwhile (the session ending closes every window): it is gone, its settings saved.
    if (!self)
        return;
    if (const auto value = ruvo::integerFromText(accepted ? entry : start))
        Regler = *value;
    else
        QMessageBox::critical(this, QStringLiteral("Error"),
                              QStringLiteral("You have to insert a real integer value!\r\nTry again!"),
                              QMessageBox::Ok);
}

void TMainForm::StayOnTopCheckBoxClick()
{
    // Changing the flag hides a shown window: show it again where it was.
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, StayOnTopCheckBox->isChecked());
    if (shown)
        show();
}

void TMainForm::LengthMenuClick()
{
    bool accepted = false;
    const QPointer<TMainForm> self(this);
    const int seconds = QInputDialog::getInt(this, QStringLiteral("Length"),
                                             QStringLiteral("Seconds kept for a replay (%1 to %2):")
                                                 .arg(ruvo::MinLength)
                                                 .arg(ruvo::MaxLength),
                                             Ring.length(), ruvo::MinLength, ruvo::MaxLength, 1, &accepted);
    // Closed meanwhile: its settings are saved already.
    if (self && accepted) {
        Ring.setLength(seconds);
        ShowExcerptLengths();
        Waveform->frame(); // its columns now span the new length
    }
}

void TMainForm::ShowExcerptLengths()
{
    bool any = false;
    for (QAction *action : PlayLastMenu->actions()) {
        action->setVisible(action->data().toInt() < Ring.length());
        any = any || action->isVisible();
    }
    PlayLastMenu->menuAction()->setVisible(any);
}

void TMainForm::PlayLastClick(int32_t seconds)
{
    ReplaySeconds = seconds;
    if (StopBtn->isEnabled())
        StopBtnClick();
    else
        PlayBtnClick();
}

void TMainForm::Info1Click()
{
    AboutForm->exec();
}

void TMainForm::Help1Click()
{
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("ruvo.htm"));
    Sto_OpenWebSite(QUrl::fromLocalFile(path).toString());
}

void TMainForm::WebsiteMenuClick()
{
    Sto_OpenWebSite(QString::fromLatin1(ruvo::config::homePage));
}

void TMainForm::Sto_OpenWebSite(const QString &Target)
{
    QDesktopServices::openUrl(QUrl(Target));
}

void TMainForm::ReadSettings()
{
    ruvo::IniFile ini(SettingsPath);
    Placement = new ruvo::WindowPlacement(this, {ini.readInteger(SettingsSection, QStringLiteral("Left"), x()),
                                                 ini.readInteger(SettingsSection, QStringLiteral("Top"), y())});
    Regler = ini.readInteger(SettingsSection, QStringLiteral("Regler"), 2);
    StayOnTopCheckBox->setChecked(
        ini.readBool(SettingsSection, QStringLiteral("StayOnTop"), StayOnTopCheckBox->isChecked()));
    StayOnTopCheckBoxClick();
    BeepCheckBox->setChecked(ini.readBool(SettingsSection, QStringLiteral("Beep"), BeepCheckBox->isChecked()));
    MediaKeysCheckBox->setChecked(ini.readBool(SettingsSection, QStringLiteral("MediaKeys"), false));
    WaveformCheckBox->setChecked(ini.readBool(SettingsSection, QStringLiteral("Waveform"), false));
    Saver->readSettings(ini);
    Input->read(ini, SettingsSection);
    Options.read(ini, SettingsSection);
    KeepRecordingCheckBox->setChecked(Options.keepRecording);
    Ring.setLength(Options.length);
    ShowExcerptLengths();
    for (QAction *action : ReplaySpeedMenu->actions())
        action->setChecked(action->data().toInt() == Options.speed);
}

void TMainForm::WriteSettings()
{
    ruvo::IniFile ini(SettingsPath);
    const QPoint position = Placement->position();
    ini.writeInteger(SettingsSection, QStringLiteral("Top"), position.y());
    ini.writeInteger(SettingsSection, QStringLiteral("Left"), position.x());
    ini.writeInteger(SettingsSection, QStringLiteral("Regler"), Regler);
    ini.writeBool(SettingsSection, QStringLiteral("StayOnTop"), StayOnTopCheckBox->isChecked());
    ini.writeBool(SettingsSection, QStringLiteral("Beep"), BeepCheckBox->isChecked());
    // Kept only when on, so that a file of Ruvo's first start has its six lines.
    ini.writeUnlessDefault(SettingsSection, QStringLiteral("MediaKeys"), MediaKeysCheckBox->isChecked(), false);
    ini.writeUnlessDefault(SettingsSection, QStringLiteral("Waveform"), WaveformCheckBox->isChecked(), false);
    Saver->writeSettings(ini);
    Input->write(ini, SettingsSection);
    Options.keepRecording = KeepRecordingCheckBox->isChecked();
    Options.length = Ring.length();
    Options.write(ini, SettingsSection);
    ini.save(); // a failed write leaves the old file; nothing more to do at exit
}
