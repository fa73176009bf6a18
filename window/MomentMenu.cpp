// Moments in the kept audio: File → Replay last phrase and Mark the moment, both shown on the waveform, and
// Options → Loop.
#include "MomentMenu.h"

#include "Session.h"
#include "WaveformView.h"

#include <QMenu>

namespace ruvo {

// Inserts the actions into the two menus and connects them and the waveform's signals straight to
// the session, which does the replaying, marking and looping. State comes back through
// stateChanged, which decides whether a mark is offered.
MomentMenu::MomentMenu(Session &session, QMenu *file, QAction *before, QMenu *options, QAction *optionsBefore,
                       WaveformView *waveform, QObject *parent)
    : QObject(parent)
{
    waveform->showMoments(session.Phrases, session.Marked);
    connect(waveform, &WaveformView::phraseClicked, &session, &Session::replayChosenPhrase);
    connect(waveform, &WaveformView::selected, &session, [&session, waveform](std::uint64_t from, std::uint64_t to) {
        session.select({from, to});
        // Shows the range the session holds after select(), not the raw one from the signal, so
        // both agree.
        waveform->showSelection(session.selected().from, session.selected().to);
    });
    // Enter replays the selection, as Play again does, while the waveform shows.
    auto *replaySelection = new QAction(waveform);
    // Qt tells the main Return key from the keypad's Enter, so both are listed.
    replaySelection->setShortcuts({Qt::Key_Return, Qt::Key_Enter});
    // A shortcut works only once its action is added to a widget, here the waveform.
    waveform->addAction(replaySelection);
    connect(replaySelection, &QAction::triggered, &session, &Session::replaySelection);
    ReplayPhraseMenu = new QAction(QStringLiteral("Replay last phrase"), file);
    ReplayPhraseMenu->setShortcut(Qt::Key_Backspace);
    file->insertAction(before, ReplayPhraseMenu);
    connect(ReplayPhraseMenu, &QAction::triggered, &session, &Session::replayPhrase);

    MarkMenu = new QAction(QStringLiteral("Mark the moment"), file);
    MarkMenu->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    file->insertAction(before, MarkMenu);
    connect(MarkMenu, &QAction::triggered, &session, [&session, waveform] {
        // The waveform is refreshed only when mark() reports success.
        if (session.mark())
            waveform->frame();
    });
    const auto offerMark = [this](State state) { MarkMenu->setEnabled(isRecording(state)); };
    connect(&session, &Session::stateChanged, this, offerMark);
    // stateChanged tells only of later changes, so the state at construction is applied by hand.
    offerMark(session.state());

    LoopCheckBox = new QAction(QStringLiteral("Loop"), options);
    SlowerThenFasterCheckBox = new QAction(QStringLiteral("Slower, then faster"), options);
    // Both actions exist before either is connected, because the shared handler reads the two
    // together. Switching Loop off greys the second but keeps its tick, so the session then gets
    // setLoop(false, true) if it was ticked.
    for (QAction *option : {LoopCheckBox, SlowerThenFasterCheckBox}) {
        option->setCheckable(true);
        options->insertAction(optionsBefore, option);
        connect(option, &QAction::toggled, &session, [this, &session] {
            SlowerThenFasterCheckBox->setEnabled(LoopCheckBox->isChecked());
            session.setLoop(LoopCheckBox->isChecked(), SlowerThenFasterCheckBox->isChecked());
        });
    }
    // Both start unticked and toggled has not fired yet, so the handler's rule is applied here
    // once.
    SlowerThenFasterCheckBox->setEnabled(false);
}

} // namespace ruvo
