// The main window: wires the widgets and menu commands to the session and shows its state.
#pragma once

#include "SaveJobs.h"
#include "Session.h"
#include "SettingsPath.h"
#include "ui_MainForm.h"

#include <QMainWindow>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <optional>

namespace ruvo {
class LevelMeter;
class InputChoice;
class FileRecordingView;
class InputHold;
class MomentMenu;
class MomentSaver;
class RemoteControl;
class StartWithDesktop;
class TrayIcon;
class StatusNotice;
class WaveformView;
class WindowPlacement;
}

// The components of the design are inherited from Ui::MainForm under their
// own names. Closing the window deletes it, and its destruction ends the
// session (taking the audio library down) and saves the settings: create it with new.
class TMainForm : public QMainWindow, public Ui::MainForm {
    Q_OBJECT

public:
    explicit TMainForm(const QString &settingsPath = ruvo::settingsFilePath());
    ~TMainForm() override;

    ruvo::Session *Session; // what Ruvo does: recording, the replay, the settings
    const QTimer *Timer; // the session's segment timer: ticks as each segment fills, on only while recording
    QTimer *CpuTimer; // the processor-load meter: 100 ms, always on

    ruvo::StatusNotice *SaveNotice; // what became of a save, in the status bar
    ruvo::SaveJobs *Saves;          // the session's: File → Save, and the saves under way
    ruvo::MomentSaver *Saver;       // File → Save As…, what became of a save, and dragging the status label out
    ruvo::FileRecordingView *FileView;  // File → Record to file: the file being written, in the status bar
    ruvo::FileRecordingView *SoundView; // Options → Record on sound: the file of the sound under way, likewise
    ruvo::LevelMeter *Meter;  // with the waveform on: the input's level while recording, below the status label
    ruvo::WaveformView *Waveform; // Options → Waveform: the kept seconds, below the buttons
    ruvo::InputChoice *Input; // Options → Input…: the sound-server input recorded
    ruvo::MomentMenu *Moments; // File → Replay last phrase, Mark the moment; Options → Loop
    ruvo::WindowPlacement *Placement = nullptr; // where the window stands, from the settings and for them
    ruvo::StartWithDesktop *Autostart; // Options → Start with the desktop
    ruvo::TrayIcon *Tray; // the icon in the desktop's tray, where it has one; Options → Run in the background

    void FormCreate();
    void FormDestroy();
    void CpuTimerTimer();
    void StartBtnClick();
    void StopBtnClick();
    // The replay: the segments oldest first, the input line muted meanwhile.
    void PlayBtnClick();
    void Exit1Click();
    // Shows the window in front, from the tray or a second start.
    void BringToFront();
    // Closes as File → Exit does, but a replay ends at once rather than being
    // waited for: what a request to end the program (a logout) asks for.
    void CloseNow();
    void MixerMenuClick();
    void StayOnTopCheckBoxClick();
    // Asks how many seconds the ring keeps; the change takes effect at once.
    void LengthMenuClick();
    // Asks whether a file starts on each sound, and what starts and ends it; the change takes effect at once.
    void RecordOnSoundMenuClick();
    // Replays only the newest `seconds`, stopping a recording first as Stop does.
    void PlayLastClick(int32_t seconds);
    void Info1Click();
    void Help1Click();
    void WebsiteMenuClick();
    // Opens a web address, mail link or file with the user's default program.
    void Sto_OpenWebSite(const QString &Target);

    // Asks the session, as every part of the window does; what it refuses is told in the status bar.
    void Ask(ruvo::Request request);
    // And gives its answer, for a caller that tells it too (the remote).
    ruvo::Result AskAndTell(ruvo::Request request);

    // Lets `remote` (commands from outside: the bus, media keys, a second start) drive the session.
    void ConnectRemote(ruvo::RemoteControl &remote);

    // "CPU%  " and the load in percent: at most four significant digits, two decimals.
    static QString CpuText(float cpu);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Shows the session's state: the status, the buttons, the input held meanwhile.
    void ShowState(ruvo::State state);
    void HoldInput();
    void ReadSettings();
    void WriteSettings();

    const QString SettingsPath;
    ruvo::InputHold *Hold; // the window's input while the session is busy
    // Shows only the "Play the last" lengths shorter than the ring's.
    void ShowExcerptLengths();
    bool ClosePending = false; // asked for while busy, carried out after it
    std::optional<float> ShownCpu; // the load panel 1 shows, so that an unchanged one is not formatted again
};

// The one main window; set while it exists.
extern TMainForm *MainForm;
