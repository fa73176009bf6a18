// Moments in the kept audio: File → Replay last phrase and Mark the moment, both shown on the waveform, and
// Options → Loop.
#pragma once

#include "Command.h"

#include <QObject>

class QAction;
class QMenu;

namespace ruvo {

class Session;
class WaveformView;

class MomentMenu : public QObject {
    Q_OBJECT

public:
    // Adds its commands to `file` in front of `before`, its options to `options` in front of `optionsBefore`, and
    // has `waveform` show the session's phrases and marks.
    MomentMenu(Session &session, Requester request, QMenu *file, QAction *before, QMenu *options, QAction *optionsBefore,
               WaveformView *waveform, QObject *parent = nullptr);

    QAction *ReplayPhraseMenu; // Backspace
    QAction *MarkMenu;         // Ctrl+M, while recording
    QAction *LoopCheckBox;     // Options → Loop: a phrase replayed repeats until Esc
    QAction *SlowerThenFasterCheckBox; // its loops at 50, 75, then 100 %
};

} // namespace ruvo
