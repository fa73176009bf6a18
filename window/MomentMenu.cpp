// Moments in the kept audio: File → Replay last phrase and Mark the moment, both shown on the waveform, and
// Options → Loop.
#include "MomentMenu.h"

#include "Session.h"
#include "WaveformView.h"

#include <QMenu>

namespace ruvo {

// Turns clicks on the waveform, shortcuts and menu commands about the kept audio into requests,
// all passed to the one requester it is given. The constructor does all the wiring; nothing here
// acts on the audio itself. The way back is through the session's signals and getters, which
// update the waveform and enable the mark command.
MomentMenu::MomentMenu(Session &session, Requester request, QMenu *file, QAction *before, QMenu *options, QAction *optionsBefore,
                       WaveformView *waveform, QObject *parent)
    : QObject(parent)
{
    // The callback holds the session by reference, so the session must outlive the waveform's
    // calls to it.
    waveform->showMoments(session.phrases(), session.marks(), [&session] { return session.followMoments(); });
    connect(waveform, &WaveformView::phraseClicked, &session, [request](const PhraseFinder::Phrase &phrase) {
        request(ask::ReplayChosenPhrase{phrase});
    });
    // The selection shown is read back from the session after the request, so the waveform follows
    // what the session holds rather than the raw range dragged.
    connect(waveform, &WaveformView::selected, &session, [&session, request, waveform](std::uint64_t from, std::uint64_t to) {
        request(ask::Select{{from, to}});
        waveform->showSelection(session.selected().from, session.selected().to);
    });
    // Enter replays the selection, as Play again does, while the waveform shows.
    auto *replaySelection = new QAction(waveform);
    // Qt tells the main Return key from the keypad's Enter, so both are listed.
    replaySelection->setShortcuts({Qt::Key_Return, Qt::Key_Enter});
    // A shortcut works only once its action belongs to a widget.
    waveform->addAction(replaySelection);
    connect(replaySelection, &QAction::triggered, &session, [request] { request(ask::ReplaySelection{}); });
    ReplayPhraseMenu = new QAction(QStringLiteral("Replay last phrase"), file);
    ReplayPhraseMenu->setShortcut(Qt::Key_Backspace);
    file->insertAction(before, ReplayPhraseMenu);
    connect(ReplayPhraseMenu, &QAction::triggered, &session, [request] { request(ask::ReplayPhrase{}); });

    MarkMenu = new QAction(QStringLiteral("Mark the moment"), file);
    MarkMenu->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    file->insertAction(before, MarkMenu);
    connect(MarkMenu, &QAction::triggered, &session, [request] { request(ask::Mark{}); });
    connect(&session, &Session::marked, waveform, [waveform] { waveform->frame(); });
    const auto offerMark = [this](State state) { MarkMenu->setEnabled(isRecording(state)); };
    connect(&session, &Session::stateChanged, this, offerMark);
    // The signal reports only later changes, so the starting state is applied by hand.
    offerMark(session.state());

    LoopCheckBox = new QAction(QStringLiteral("Loop"), options);
    SlowerThenFasterCheckBox = new QAction(QStringLiteral("Slower, then faster"), options);
    for (QAction *option : {LoopCheckBox, SlowerThenFasterCheckBox}) {
        option->setCheckable(true);
        options->insertAction(optionsBefore, option);
        // Either box sends both values. Unticking Loop greys the second but keeps its tick: with
        // both ticked, it sends {false, true}, and ticking Loop again sends {true, true}.
        connect(option, &QAction::toggled, &session, [this, request] {
            SlowerThenFasterCheckBox->setEnabled(LoopCheckBox->isChecked());
            request(ask::SetLoop{LoopCheckBox->isChecked(), SlowerThenFasterCheckBox->isChecked()});
        });
    }
    SlowerThenFasterCheckBox->setEnabled(false);
}

} // namespace ruvo
