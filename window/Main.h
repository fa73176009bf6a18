// The main window: start-up and shutdown, status display, menu commands, settings, recording and replay.
#pragma once

#include "Bass.h"
#include "Replay.h"
#include "ReplayExcerpt.h"
#include "ReplayOptions.h"
#include "SaveJobs.h"
#include "SegmentRing.h"
#include "SettingsPath.h"
#include "ui_MainForm.h"

#include <QMainWindow>
#include <QString>
#include <QTimer>

#include <array>
#include <optional>
#include <cstdint>

namespace ruvo {
class LevelMeter;
class InputChoice;
class LineMend;
class MomentSaver;
class RemoteControl;
class StatusNotice;
class WaveformView;
class WindowPlacement;
}

// The components of the design are inherited from Ui::MainForm under their
// own names. Closing the window deletes it, and its destruction takes the
// audio library down and saves the settings: create it with new.
class TMainForm : public QMainWindow, public Ui::MainForm {
    Q_OBJECT

public:
    explicit TMainForm(const QString &settingsPath = ruvo::settingsFilePath());
    ~TMainForm() override;

    QTimer *Timer;    // the segment timer: ticks as each segment fills, on only while recording
    QTimer *CpuTimer; // the processor-load meter: 100 ms, always on

    ruvo::SegmentRing Ring; // CurrentSegment, Segments, WaveHeader
    HRECORD RecordChannel = 0;
    ruvo::Replay Replayer; // PlayStreams; its stop() ends a replay early
    int32_t Regler = 2; // the mixer line muted during a replay
    // Inside a replay, or waiting for the sound server to start a recording:
    // user input, remote commands and a close wait until it is over.
    bool Busy = false;
    ruvo::StatusNotice *SaveNotice; // what became of a save, in the status bar
    ruvo::SaveJobs *Saves;          // File → Save, and the saves under way
    ruvo::MomentSaver *Saver;       // File → Save As…, what became of a save, and dragging the status label out
    ruvo::LevelMeter *Meter;  // with the waveform on: the input's level while recording, below the status label
    ruvo::WaveformView *Waveform; // Options → Waveform: the kept seconds, below the buttons
    ruvo::InputChoice *Input; // Options → Input…: the sound-server input recorded
    ruvo::WindowPlacement *Placement = nullptr; // where the window stands, from the settings and for them
    ruvo::LineMend *Mend;     // restores a line a replay left muted: killed meanwhile, or the server away

    void FormCreate();
    void FormDestroy();
    void CpuTimerTimer();
    void StartBtnClick();
    void StopBtnClick();
    void TimerTimer();
    // The replay: the segments oldest first, the input line muted meanwhile.
    void PlayBtnClick();
    void Exit1Click();
    // Closes as File → Exit does, but a replay ends at once rather than being
    // waited for: what a request to end the program (a logout) asks for.
    void CloseNow();
    void MixerMenuClick();
    void StayOnTopCheckBoxClick();
    // Asks how many seconds the ring keeps; the change takes effect at once.
    void LengthMenuClick();
    // Replays only the newest `seconds`, stopping a recording first as Stop does.
    void PlayLastClick(int32_t seconds);
    void Info1Click();
    void Help1Click();
    void WebsiteMenuClick();
    // Opens a web address, mail link or file with the user's default program.
    void Sto_OpenWebSite(const QString &Target);

    // Lets `remote` (commands from outside: the bus, media keys, a second start) drive the window.
    void ConnectRemote(ruvo::RemoteControl &remote);

    // "CPU%  " and the load in percent: at most four significant digits, two decimals.
    static QString CpuText(float cpu);

signals:
    // The status shown changed: "waiting", "recording" or "playing"; while a recording has no sound server
    // to capture from, "unavailable" (it has captured nothing yet) or "interrupted" (it had).
    void StatusChanged(const QString &status);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void ShowStatus(const QString &text);
    // Shows whether capture runs, in the status and in status panel 0; true when it does.
    bool ShowCaptureState();
    bool Captured = false; // the recording under way has captured, so a stall is an interruption
    void ReadSettings();
    void WriteSettings();

    const QString SettingsPath;
    ruvo::ReplayOptions Options; // as read, and as the menu sets the speed; written back from the menu and the ring
    std::optional<int32_t> ReplaySeconds; // the next replay's excerpt; none: the whole ring
    // Shows only the "Play the last" lengths shorter than the ring's.
    void ShowExcerptLengths();
    bool ClosePending = false; // asked for while busy, carried out after it
    std::optional<float> ShownCpu; // the load panel 1 shows, so that an unchanged one is not formatted again
};

// The one main window; set while it exists.
extern TMainForm *MainForm;

// The capture callback: appends each block to the ring's current segment.
BOOL RecordProc(HRECORD Handle, const void *Buffer, DWORD Length, DWORD User);

// Mutes (1) the source line 0x1000 + Line of the first mixer unless it is
// muted already, noting what it muted; unmutes (0) what was noted, so that a
// line the user muted stays muted. A note it cannot restore (the server is
// away) stays for TMainForm::Mend, or for the next start.
void MuteMixerLine(uint8_t Mute, int32_t Line);
// Whether capture records the source line 0x1000 + Line of the first mixer;
// true too when it captures nothing, as there is then nothing to tell by.
bool RecordsMixerLine(int32_t Line);
