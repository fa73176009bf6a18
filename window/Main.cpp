// The main window: wires the widgets and menu commands to the session and shows its state.
#include "Main.h"

#include "About.h"
#include "ClickAtOnce.h"
#include "Config.h"
#include "FileRecordingView.h"
#include "FrameClock.h"
#include "GlobalKeys.h"
#include "InputChoice.h"
#include "InputHold.h"
#include "IntegerText.h"
#include "LevelMeter.h"
#include "MenuKeys.h"
#include "MomentMenu.h"
#include "MomentSaver.h"
#include "RecordOnSoundDialog.h"
#include "Mpris.h"
#include "RemoteControl.h"
#include "RoomForText.h"
#include "StartWithDesktop.h"
#include "StatusNotice.h"
#include "TrayIcon.h"
#include "WaveformView.h"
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
// How long a notice from the session stays in the status bar.
constexpr std::chrono::seconds NoticeShownFor{10};
} // namespace

TMainForm::TMainForm(const QString &settingsPath)
    : Session(new ruvo::Session(ruvo::Settings::read(settingsPath), this)), Timer(&Session->segmentTimer()),
      CpuTimer(new QTimer(this)), Saves(&Session->saves()), SettingsPath(settingsPath)
{
    ::MainForm = this;
    setupUi(this);
    // A style that draws larger than the design gets the room it needs; the status bar spans the window.
    StatusBar->setFixedWidth(StatusBar->minimumWidth() + ruvo::makeRoomForText(ClientArea).width());
    new ruvo::MenuKeys(MainMenu);
    // The meter fills the gap between the status label and the buttons, shown only while recording.
    Meter = new ruvo::LevelMeter(Session->ring(), ClientArea);
    Meter->setGeometry(StatusLabel->x(), StatusLabel->geometry().bottom() + 1, StatusLabel->width(),
                       StartBtn->y() - StatusLabel->geometry().bottom() - 1);
    // The waveform below the buttons: shown, the window grows by it; hidden, it is as designed.
    Waveform = new ruvo::WaveformView(Session->ring(), [this] {
        return ruvo::WaveformView::Playhead{Session->replayer().heardFrames(), Session->replayer().frames(),
                                            Session->replayed().to};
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
        const ruvo::State state = Session->state();
        if (shown && state == ruvo::State::Recording)
            Meter->start();
        else
            Meter->stop();
        if (shown && (state == ruvo::State::Recording || state == ruvo::State::Playing))
            frames->start();
        else
            frames->stop();
        Waveform->frame();
    };
    connect(Session, &ruvo::Session::stateChanged, this, followView);
    connect(WaveformCheckBox, &QAction::toggled, this, followView);
    // Panel 0 tells a recording that captures only silence.
    const auto showCapture = [this] {
        const ruvo::State state = Session->state();
        StatusPanel0->setText(state == ruvo::State::Recording && Meter->silent() ? QStringLiteral("no input")
                                                                                 : ruvo::stateName(state));
    };
    connect(Meter, &ruvo::LevelMeter::silenceChanged, this, showCapture);
    connect(Session, &ruvo::Session::captureChecked, this, [this, showCapture](bool capturing) {
        showCapture();
        if (capturing)
            Input->watchCapture();
    });
    for (QAbstractButton *button : {StartBtn, StopBtn, PlayBtn})
        new ruvo::ClickAtOnce(button);
    setAttribute(Qt::WA_DeleteOnClose);
    // Title bar: system menu and minimize only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // A native window from the start, so that positions count its frame
    // wherever the platform knows one.
    create();
    StatusBar->addWidget(StatusPanel0);
    StatusBar->addWidget(StatusPanel1, 1); // the last panel reaches to the right edge
    StartBtn->setFocus();
    SaveNotice = new ruvo::StatusNotice(StatusBar, {StatusPanel0, StatusPanel1});
    // Results of a save wait while a replay holds the window.
    Saver = new ruvo::MomentSaver(*Saves, this, SaveNotice, StatusLabel);
    // Record to file is offered only while recording, and unchecked as the file ends, whatever ended it.
    FileView = new ruvo::FileRecordingView(Session->fileRecording(), QStringLiteral("Recording to file"), SaveNotice, this);
    connect(RecordToFileMenu, &QAction::toggled, this, [this](bool on) {
        if (on)
            Ask(ruvo::ask::StartFileRecording{});
        else
            Ask(ruvo::ask::EndFileRecording{});
        // Refused (not recording, or the last file still being finished): nothing to show as on.
        if (on && !Session->fileRecording().running())
            RecordToFileMenu->setChecked(false);
    });
    connect(FileView, &ruvo::FileRecordingView::ended, RecordToFileMenu, [this] { RecordToFileMenu->setChecked(false); });
    connect(Session, &ruvo::Session::stateChanged, RecordToFileMenu,
            [this](ruvo::State state) { RecordToFileMenu->setEnabled(ruvo::isRecording(state)); });
    RecordToFileMenu->setEnabled(false);
    connect(&Session->fileRecording(), &ruvo::FileRecording::finished, Saver, &ruvo::MomentSaver::showSaved);
    // Each file recorded on sound is counted, the last one a click away.
    SoundView = new ruvo::FileRecordingView(*Session->soundRecording().File, QStringLiteral("Recording on sound"), SaveNotice, this);
    connect(Session->soundRecording().File, &ruvo::FileRecording::finished, SoundView, [this](const QString &path) {
        const int files = Session->soundRecording().filesWritten();
        SoundView->tell(files == 1 ? QStringLiteral("1 file recorded on sound")
                                      : QStringLiteral("%1 files recorded on sound").arg(files),
                        path);
    });
    const ruvo::Requester ask = [this](ruvo::Request request) { Ask(std::move(request)); };
    Input = new ruvo::InputChoice(*Session, ask, SaveNotice, this);
    Moments = new ruvo::MomentMenu(*Session, ask, File1, N4, Options1, WaveformCheckBox, Waveform, this);
    Hold = new ruvo::InputHold([this] { Ask(ruvo::ask::StopReplay{}); }, this);
    connect(Session, &ruvo::Session::stateChanged, this, &TMainForm::ShowState);
    connect(Session, &ruvo::Session::replayStarting, this, [this] {
        HoldInput();
        CpuTimer->stop();
        if (BeepCheckBox->isChecked())
            QApplication::beep();
    });
    connect(Session, &ruvo::Session::replayFinished, this, [this] {
        CpuTimer->start();
        if (BeepCheckBox->isChecked())
            QApplication::beep();
    });
    connect(Session, &ruvo::Session::idle, this, [this] {
        Hold->end();
        if (ClosePending)
            close();
    });
    connect(Session, &ruvo::Session::notice, SaveNotice,
            [this](const QString &text) { SaveNotice->showMessage(text, NoticeShownFor); });
    connect(Session, &ruvo::Session::mixerError, this, [this](const QString &text) {
        // Told without waiting for its answer: the replay goes on meanwhile.
        auto *box = new QMessageBox(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text,
                                    QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });

    WebsiteMenu->setText(ruvo::withoutScheme(QString::fromLatin1(ruvo::config::homePage)));

    connect(CpuTimer, &QTimer::timeout, this, &TMainForm::CpuTimerTimer);
    connect(StartBtn, &QPushButton::clicked, this, &TMainForm::StartBtnClick);
    connect(StopBtn, &QPushButton::clicked, this, &TMainForm::StopBtnClick);
    connect(PlayBtn, &QPushButton::clicked, this, &TMainForm::PlayBtnClick);
    connect(SaveMenu, &QAction::triggered, Saves, &ruvo::SaveJobs::save);
    connect(SaveAsMenu, &QAction::triggered, Saver, &ruvo::MomentSaver::saveAs);
    connect(Exit1, &QAction::triggered, this, &TMainForm::Exit1Click);
    connect(MixerMenu, &QAction::triggered, this, &TMainForm::MixerMenuClick);
    connect(InputMenu, &QAction::triggered, this, [this] { Input->choose(this); });
    connect(StayOnTopCheckBox, &QAction::triggered, this, &TMainForm::StayOnTopCheckBoxClick);
    connect(LengthMenu, &QAction::triggered, this, &TMainForm::LengthMenuClick);
    connect(RecordOnSoundMenu, &QAction::triggered, this, &TMainForm::RecordOnSoundMenuClick);
    Options1->setToolTipsVisible(true); // a disabled option says why
    Autostart = new ruvo::StartWithDesktop(StartWithDesktopCheckBox, this);
    for (const int32_t seconds : ruvo::ExcerptLengths)
        PlayLastMenu->addAction(QStringLiteral("%1 seconds").arg(seconds), this, [this, seconds] { PlayLastClick(seconds); })
            ->setData(seconds);
    auto *speeds = new QActionGroup(ReplaySpeedMenu);
    for (const int32_t speed : ruvo::ReplaySpeeds) {
        QAction *action = speeds->addAction(QStringLiteral("%1 %").arg(speed));
        action->setCheckable(true);
        action->setData(speed);
        connect(action, &QAction::triggered, this, [this, speed] { Ask(ruvo::ask::SetSpeed{speed}); });
    }
    ReplaySpeedMenu->addActions(speeds->actions());
    connect(Info1, &QAction::triggered, this, &TMainForm::Info1Click);
    connect(Help1, &QAction::triggered, this, &TMainForm::Help1Click);
    connect(WebsiteMenu, &QAction::triggered, this, &TMainForm::WebsiteMenuClick);
    CpuTimer->start();
    Tray = new ruvo::TrayIcon(*this);
    connect(RunInBackgroundCheckBox, &QAction::toggled, Autostart, &ruvo::StartWithDesktop::setBackground);

    FormCreate();
}

TMainForm::~TMainForm()
{
    delete Tray; // it follows the window's showing and hiding, which goes on as the widget comes apart
    FormDestroy();
    ::MainForm = nullptr;
}

void TMainForm::FormCreate()
{
    ReadSettings();
    ShowState(Session->state());
    if (KeepRecordingCheckBox->isChecked())
        StartBtnClick();
}

void TMainForm::FormDestroy()
{
    WriteSettings();
}

void TMainForm::ShowState(ruvo::State state)
{
    StatusLabel->setText(ruvo::stateName(state));
    StatusPanel0->setText(StatusLabel->text());
    const bool recording = ruvo::isRecording(state);
    if (state == ruvo::State::Playing) {
        HoldInput();
        StatusLabel->repaint();
        StatusBar->repaint();
        return;
    }
    const bool focusStop = recording && !StopBtn->isEnabled();
    const bool focusStart = !recording && !StartBtn->isEnabled();
    StartBtn->setEnabled(!recording);
    StopBtn->setEnabled(recording);
    PlayBtn->setEnabled(!recording && Session->recorded());
    if (focusStop)
        StopBtn->setFocus();
    else if (focusStart)
        StartBtn->setFocus();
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

void TMainForm::HoldInput()
{
    // During a replay no button starts anything; the window's input waits for its end.
    Hold->begin();
    for (QAbstractButton *button : {StartBtn, StopBtn, PlayBtn})
        button->setEnabled(false);
}

ruvo::Result TMainForm::AskAndTell(ruvo::Request request)
{
    ruvo::Result result = Session->request(std::move(request));
    if (!result.ok())
        SaveNotice->showMessage(result.text(), NoticeShownFor);
    return result;
}

void TMainForm::Ask(ruvo::Request request)
{
    (void)AskAndTell(std::move(request)); // told in the status bar
}

void TMainForm::StartBtnClick()
{
    Ask(ruvo::ask::Record{});
}

void TMainForm::StopBtnClick()
{
    Ask(ruvo::ask::StopAndReplay{});
}

void TMainForm::PlayBtnClick()
{
    Ask(ruvo::ask::Replay{});
}

void TMainForm::CloseNow()
{
    Ask(ruvo::ask::StopReplay{}); // nothing when none runs
    close();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // Closed by the user (not File → Exit) while running in the background: recording goes on, in the tray.
    if (event->spontaneous() && Tray->keepsRunning()) {
        event->ignore();
        hide();
        return;
    }
    if (Session->busy()) {
        ClosePending = true;
        event->ignore();
    }
}

void TMainForm::ConnectRemote(ruvo::RemoteControl &remote)
{
    connect(&remote, &ruvo::RemoteControl::activateRequested, this, &TMainForm::BringToFront);
    // The remote outlives the window: a command as the program ends finds no door.
    remote.setDoor([self = QPointer(this)](ruvo::Request request) {
        return self ? self->AskAndTell(std::move(request)) : ruvo::Result::refused(QStringLiteral("Ruvo is closing"));
    });
    connect(&remote, &ruvo::RemoteControl::markRequested, Moments->MarkMenu, &QAction::trigger);
    connect(&remote, &ruvo::RemoteControl::recordToFileRequested, RecordToFileMenu, &QAction::toggle);
    connect(&remote, &ruvo::RemoteControl::quitRequested, this, &TMainForm::close);
    connect(Session, &ruvo::Session::stateChanged, &remote,
            [&remote](ruvo::State state) { remote.setState(ruvo::stateName(state)); });
    remote.setState(ruvo::stateName(Session->state()));
    // The remote outlives the window: a command coming as the program ends finds it not busy.
    remote.setSaveAction([self = QPointer(this)](const QString &file, ruvo::SaveJobs::Done done) {
        if (self)
            self->Saves->saveTo(file, std::move(done));
        else
            done({}, QStringLiteral("Ruvo is closing"));
    });
    remote.setBusyQuery([session = QPointer(Session)] { return session && session->busy(); });
    connect(Session, &ruvo::Session::idle, &remote, &ruvo::RemoteControl::busyEnded);
    remote.setReplayStop([session = QPointer(Session)] {
        return session && session->replaying() && session->request(ruvo::ask::StopReplay{}).ok();
    });

    new ruvo::GlobalKeys(remote, *this);
    auto *mediaKeys = new ruvo::Mpris(remote, this);
    connect(MediaKeysCheckBox, &QAction::toggled, mediaKeys, &ruvo::Mpris::setEnabled);
    mediaKeys->setEnabled(MediaKeysCheckBox->isChecked());
}

void TMainForm::Exit1Click()
{
    close();
}

void TMainForm::BringToFront()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TMainForm::MixerMenuClick()
{
    const QString start = QString::number(Session->settings().regler);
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
        Ask(ruvo::ask::SetMixerLine{*value});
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
                                             Session->ring().length(), ruvo::MinLength, ruvo::MaxLength, 1, &accepted);
    // Closed meanwhile: its settings are saved already.
    if (self && accepted) {
        Ask(ruvo::ask::SetLength{seconds});
        ShowExcerptLengths();
        Waveform->frame(); // its columns now span the new length
    }
}

void TMainForm::RecordOnSoundMenuClick()
{
    const ruvo::Settings &settings = Session->settings();
    const QPointer<TMainForm> self(this);
    ruvo::RecordOnSoundDialog dialog(settings.recordOnSound, settings.onSound, Session->ring().length(), this);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // Closed meanwhile: its settings are saved already.
    if (!self)
        return;
    if (accepted)
        Ask(ruvo::ask::RecordOnSound{dialog.on(), dialog.options()});
    RecordOnSoundMenu->setChecked(Session->settings().recordOnSound);
}

void TMainForm::ShowExcerptLengths()
{
    bool any = false;
    for (QAction *action : PlayLastMenu->actions()) {
        action->setVisible(action->data().toInt() < Session->ring().length());
        any = any || action->isVisible();
    }
    PlayLastMenu->menuAction()->setVisible(any);
}

void TMainForm::PlayLastClick(int32_t seconds)
{
    Ask(ruvo::ask::ReplayLast{seconds});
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
    const ruvo::Settings &settings = Session->settings();
    Placement = new ruvo::WindowPlacement(this, settings.position);
    StayOnTopCheckBox->setChecked(settings.stayOnTop);
    StayOnTopCheckBoxClick();
    // Offered as what it is where it cannot work, its setting kept as it was for a desktop where it does.
    if (!ruvo::programPlacesWindows()) {
        StayOnTopCheckBox->setEnabled(false);
        StayOnTopCheckBox->setToolTip(QStringLiteral("On Wayland only the desktop keeps a window on top: "
                                                     "use its window menu (right-click Ruvo's title bar)"));
    }
    BeepCheckBox->setChecked(settings.beep);
    MediaKeysCheckBox->setChecked(settings.mediaKeys);
    WaveformCheckBox->setChecked(settings.waveform);
    KeepRecordingCheckBox->setChecked(settings.keepRecording);
    RecordOnSoundMenu->setChecked(settings.recordOnSound);
    RunInBackgroundCheckBox->setChecked(settings.runInBackground);
    ShowExcerptLengths();
    for (QAction *action : ReplaySpeedMenu->actions())
        action->setChecked(action->data().toInt() == settings.speed);
    // Taken by the session from the moment it changes, not only at the next start.
    connect(KeepRecordingCheckBox, &QAction::toggled, this, [this](bool on) { Ask(ruvo::ask::SetKeepRecording{on}); });
}

void TMainForm::WriteSettings()
{
    ruvo::Settings &settings = Session->windowSettings();
    settings.position = Placement->position();
    settings.stayOnTop = StayOnTopCheckBox->isChecked();
    settings.beep = BeepCheckBox->isChecked();
    settings.mediaKeys = MediaKeysCheckBox->isChecked();
    settings.waveform = WaveformCheckBox->isChecked();
    settings.runInBackground = RunInBackgroundCheckBox->isChecked();
    settings.saveFolder = Saves->folder();
    settings.saveFormat = Saves->format();
    settings.write(SettingsPath); // a failed write leaves the old file; nothing more to do at exit
}
