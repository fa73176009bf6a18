// Moments in the kept audio: File → Replay last phrase and Mark the moment, and both shown on the waveform.
#pragma once

#include <QObject>

class QAction;
class QMenu;

namespace ruvo {

class Session;
class WaveformView;

class MomentMenu : public QObject {
    Q_OBJECT

public:
    // Adds its commands to `file`, in front of `before`, and has `waveform` show the session's phrases and marks.
    MomentMenu(Session &session, QMenu *file, QAction *before, WaveformView *waveform, QObject *parent = nullptr);

    QAction *ReplayPhraseMenu; // Backspace
    QAction *MarkMenu;         // Ctrl+M, while recording
};

} // namespace ruvo
