// Moments in the kept audio: File → Replay last phrase and Mark the moment, and both shown on the waveform.
#include "MomentMenu.h"

#include "Session.h"
#include "WaveformView.h"

#include <QMenu>

namespace ruvo {

MomentMenu::MomentMenu(Session &session, QMenu *file, QAction *before, WaveformView *waveform, QObject *parent)
    : QObject(parent)
{
    waveform->showMoments(session.Phrases, session.Marked);
    connect(waveform, &WaveformView::phraseClicked, &session, &Session::replayChosenPhrase);
    ReplayPhraseMenu = new QAction(QStringLiteral("Replay last phrase"), file);
    ReplayPhraseMenu->setShortcut(Qt::Key_Backspace);
    file->insertAction(before, ReplayPhraseMenu);
    connect(ReplayPhraseMenu, &QAction::triggered, &session, &Session::replayPhrase);

    MarkMenu = new QAction(QStringLiteral("Mark the moment"), file);
    MarkMenu->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    file->insertAction(before, MarkMenu);
    connect(MarkMenu, &QAction::triggered, &session, [&session, waveform] {
        if (session.mark())
            waveform->frame();
    });
    const auto offerMark = [this](State state) { MarkMenu->setEnabled(isRecording(state)); };
    connect(&session, &Session::stateChanged, this, offerMark);
    offerMark(session.state());
}

} // namespace ruvo
