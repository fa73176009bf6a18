// What Ruvo does, apart from its window: recording, the replay with the input line muted meanwhile, and its state.
#include "Session.h"

#include "MuteLine.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>
#include <vector>

namespace ruvo {

namespace {
// The one session; the capture callback finds the ring through it.
Session *TheSession = nullptr;
// While capture waits for the sound server, how often to look whether it is back.
constexpr std::chrono::milliseconds CaptureCheckInterval{250};

// Has the audio library record `program`'s sound, or else from the input `source` (empty: the default).
void recordFrom(const QByteArray &source, const QByteArray &program)
{
    if (program.isEmpty())
        BASS_RecordInitSource(source.constData());
    else
        BASS_RecordInitProgram(program.constData());
}
} // namespace

QString stateName(State state)
{
    switch (state) {
    case State::Waiting:
        return QStringLiteral("waiting");
    case State::Recording:
        return QStringLiteral("recording");
    case State::Unavailable:
        return QStringLiteral("unavailable");
    case State::Interrupted:
        return QStringLiteral("interrupted");
    case State::Playing:
        return QStringLiteral("playing");
    }
    return {};
}

bool isRecording(State state)
{
    return state == State::Recording || state == State::Unavailable || state == State::Interrupted;
}

Session::Session(Settings settings, QObject *parent)
    : QObject(parent), Timer(new QTimer(this)), Replayer(engineCalls_),
      Saves(new SaveJobs(Ring, [this] { return busy_; }, this)), ToFile(new FileRecording(Ring, &Marked, this)),
      OnSound(new RecordOnSound(Ring, *Saves, &Marked, this)), settings_(std::move(settings)), mend_(mixerCalls_)
{
    TheSession = this;
    Timer->setInterval(1000);
    Timer->setTimerType(Qt::PreciseTimer); // it paces the segments
    connect(Timer, &QTimer::timeout, this, &Session::TimerTimer);
    connect(&Replayer, &Replay::finished, this, &Session::endReplay);
    connect(&mend_, &LineMend::unmuted, this, &Session::notice);

    Ring.seed();
    Ring.setLength(settings_.length);
    Saves->setFolder(settings_.saveFolder);
    Saves->setFormat(settings_.saveFormat);
    Saves->setMarks(Marked);
    // First on the engine's line: every later call there finds the library open.
    engineCalls_.call(this, [source = settings_.input.toUtf8(), program = settings_.program.toUtf8()] {
        BASS_Init(1, SampleRate, 0, nullptr, nullptr);
        BASS_RecordInit(0);
        recordFrom(source, program);
    }, [] {});
    mend_.watch(std::chrono::milliseconds(0), QStringLiteral("left muted by an earlier run"));
}

Session::~Session()
{
    // Finished with what capture has published, while the ring is there.
    delete ToFile;
    delete OnSound;
    Replayer.stop();
    engineCalls_.finish(); // nothing more under way there
    BASS_Stop();
    BASS_RecordFree();
    BASS_Free();
    TheSession = nullptr;
}

void Session::setState(State state)
{
    if (state == state_)
        return;
    state_ = state;
    emit stateChanged(state);
}

void Session::setBusy(bool busy)
{
    busy_ = busy;
    if (!busy)
        emit idle();
}

void Session::record()
{
    if (busy_ || isRecording(state_))
        return;
    Ring.continueRecording();
    setBusy(true);
    engineCalls_.call(this, [] { return BASS_RecordStart(SampleRate, Channels, 0, RecordProc, 0); },
                      [this](HRECORD channel) {
                          RecordChannel = channel;
                          recorded_ = true;
                          captured_ = false;
                          // The first tick comes when the segment that goes on holds a second.
                          Timer->start(Ring.untilFull());
                          checkCapture();
                          listenForSound();
                          setBusy(false);
                      });
}

void Session::TimerTimer()
{
    // Paced by the audio, not the clock: a segment holds a second of it,
    // and while the server is away nothing held is emptied.
    Ring.advanceWhenFull();
    Phrases.follow(Ring); // a second at a time, so that a phrase replay finds them ready
    Timer->setInterval(checkCapture() ? Ring.untilFull() : CaptureCheckInterval);
}

bool Session::checkCapture()
{
    // Said alike everywhere the state shows (the label, the remote, the media keys): a recording with no
    // server to capture from records nothing, and its audio stays as it was until capture goes on.
    const bool capturing = BASS_ChannelIsActive(RecordChannel) == BASS_ACTIVE_PLAYING;
    captured_ = captured_ || capturing;
    if (Replayer.running()) // recording goes on behind a replay, which the state tells until it is over
        return capturing;
    setState(capturing ? State::Recording : captured_ ? State::Interrupted : State::Unavailable);
    emit captureChecked(capturing);
    return capturing;
}

void Session::stopAndReplay(std::optional<int32_t> seconds)
{
    if (busy_)
        return;
    replaySeconds_ = seconds;
    setBusy(true);
    // Keep recording: what comes during the replay is kept too, unless it
    // comes from the line the replay mutes, which would give only silence.
    if (!settings_.keepRecording) {
        stopRecording(false);
        return;
    }
    mixerCalls_.call(this, [line = settings_.regler] { return RecordsMixerLine(line); },
                     [this](bool recordsLine) { stopRecording(!recordsLine); });
}

void Session::stopRecording(bool recordOn)
{
    if (recordOn) {
        beginReplay();
        return;
    }
    Timer->stop();
    engineCalls_.call(this, [channel = RecordChannel] { BASS_ChannelStop(channel); }, [this] { beginReplay(); });
}

void Session::replay(std::optional<int32_t> seconds)
{
    if (busy_ || isRecording(state_))
        return;
    replaySeconds_ = seconds;
    selectionAsked_ = selectionAsked_ || (!seconds && !phraseAsked_ && hasSelection());
    setBusy(true);
    beginReplay();
}

void Session::replayLast(int32_t seconds)
{
    if (isRecording(state_))
        stopAndReplay(seconds);
    else
        replay(seconds);
}

void Session::replayPhrase()
{
    if (busy_)
        return;
    Phrases.follow(Ring);
    if (Phrases.phrases().empty() && !Phrases.underWay()) {
        emit notice(QStringLiteral("No phrase to replay"));
        return;
    }
    phraseChosen_.reset();
    beginPhraseReplay();
}

void Session::replayChosenPhrase(const PhraseFinder::Phrase &phrase)
{
    if (busy_)
        return;
    phraseChosen_ = phrase;
    beginPhraseReplay();
}

void Session::beginPhraseReplay()
{
    phraseAsked_ = true;
    if (isRecording(state_))
        stopAndReplay();
    else
        replay();
}

void Session::select(SegmentRing::Stretch part)
{
    selection_.clear();
    selected_ = {};
    part.to = std::min(part.to, Ring.held().to);
    if (part.to <= part.from)
        return;
    const ReplayExcerpt copy(Ring, part, ReplayExcerpt::Held::Copied);
    if (copy.images().front().size() <= WaveHeaderSize)
        return; // nothing of it is held
    selection_.assign(copy.images().front().begin(), copy.images().front().end());
    selected_ = {part.to - (selection_.size() - WaveHeaderSize), part.to};
}

void Session::replaySelection()
{
    if (busy_ || !hasSelection())
        return;
    selectionAsked_ = true;
    if (isRecording(state_))
        stopAndReplay();
    else
        replay();
}

bool Session::mark()
{
    if (!isRecording(state_))
        return false;
    Marked.markNewest(Ring);
    return true;
}

SegmentRing::Stretch Session::choosePhrase()
{
    if (const auto chosen = std::exchange(phraseChosen_, std::nullopt)) {
        lastPhrase_ = chosen;
        return {chosen->from, chosen->to};
    }
    Phrases.follow(Ring);
    std::vector<PhraseFinder::Phrase> phrases(Phrases.phrases().begin(), Phrases.phrases().end());
    // A recording that has stopped has ended the phrase it was in; one that goes on has not, which then counts
    // only when it is the only one.
    if (const auto underWay = Phrases.underWay(); underWay && (!recordsOn_ || phrases.empty()))
        phrases.push_back(*underWay);
    if (phrases.empty())
        return {};
    auto chosen = phrases.rbegin();
    if (lastPhrase_ && std::chrono::steady_clock::now() - lastPhraseEnded_ <= StepBackWithin) {
        chosen = std::find_if(phrases.rbegin(), phrases.rend(),
                              [this](const PhraseFinder::Phrase &phrase) { return phrase.from < lastPhrase_->from; });
        if (chosen == phrases.rend()) // none older: the oldest again
            chosen = std::prev(chosen);
    }
    lastPhrase_ = *chosen;
    return {chosen->from, chosen->to};
}

void Session::beginReplay()
{
    // The file recorded onward ends where the replay begins (capture has stopped, unless it goes on behind it).
    ToFile->finish();
    OnSound->stop();
    // A recording that goes on meanwhile keeps the segment timer ticking,
    // and the replay plays a copy of the ring as it was, so that capture may
    // go on filling it.
    recordsOn_ = Timer->isActive();
    replayAsked_ = true;
    stopAsked_ = false;
    phraseReplaying_ = std::exchange(phraseAsked_, false);
    const bool selectionReplaying = std::exchange(selectionAsked_, false) && !phraseReplaying_;
    emit replayStarting();
    // Muted before the first sound, and before "playing" shows.
    mixerCalls_.call(this, [line = settings_.regler, program = settings_.program] { return MuteMixerLine(1, line, program); },
                     [this, selectionReplaying](const Result &muted) {
                         if (!muted.ok())
                             emit mixerError(muted.text());
                         else if (!muted.text().isEmpty())
                             emit notice(muted.text());
                         setState(State::Playing);
                         if (stopAsked_) {
                             endReplay();
                             return;
                         }
                         if (!recordsOn_)
                             Ring.finalize();
                         const auto held = recordsOn_ ? ReplayExcerpt::Held::Copied : ReplayExcerpt::Held::InPlace;
                         const SegmentRing::Stretch part = phraseReplaying_ ? choosePhrase()
                                                                            : newestOf(Ring, replaySeconds_);
                         replaySeconds_.reset();
                         replayed_ = selectionReplaying ? selected_ : part;
                         // The selection, and a phrase to loop, play from a copy of their own.
                         if (selectionReplaying || (phraseReplaying_ && loop_)) {
                             if (selectionReplaying) {
                                 loopImage_ = selection_;
                             } else {
                                 const ReplayExcerpt copy(Ring, part, ReplayExcerpt::Held::Copied);
                                 loopImage_.assign(copy.images().front().begin(), copy.images().front().end());
                             }
                             looping_ = loop_;
                             loops_ = 0;
                             playLoop();
                             return;
                         }
                         Replayer.start(std::make_unique<ReplayExcerpt>(Ring, part, held), settings_.speed);
                     });
}

bool Session::stopReplay()
{
    if (!replayAsked_)
        return false;
    stopAsked_ = true;
    Replayer.stop(); // nothing while it has not begun
    return true;
}

void Session::setLoop(bool loop, bool slowerThenFaster)
{
    loop_ = loop;
    slowerThenFaster_ = slowerThenFaster;
}

void Session::playLoop()
{
    const int32_t speed = !(looping_ && slowerThenFaster_) ? settings_.speed : loops_ == 0 ? 50 : loops_ == 1 ? 75 : 100;
    Replayer.start(std::make_unique<ReplayExcerpt>(loopImage_), speed);
}

void Session::endReplay()
{
    // A loop goes on, the line still muted, until Esc ends it; one with nothing to play ends at once.
    if (looping_ && loopImage_.size() > WaveHeaderSize && !Replayer.stopped() && !stopAsked_) {
        ++loops_;
        playLoop();
        return;
    }
    looping_ = false;
    loopImage_.clear();
    mixerCalls_.call(this, [line = settings_.regler, program = settings_.program] { return MuteMixerLine(0, line, program); },
                     [this](const Result &unmuted) {
                         if (!unmuted.ok())
                             emit mixerError(unmuted.text());
                         mend_.watch(std::chrono::seconds(1), QStringLiteral("left muted while the server was away"));
                         replayAsked_ = false;
                         // Stepping back from a phrase replayed goes on only while one follows on its heels.
                         if (phraseReplaying_)
                             lastPhraseEnded_ = std::chrono::steady_clock::now();
                         else
                             lastPhrase_.reset();
                         emit replayFinished();
                         if (recordsOn_) {
                             checkCapture();
                             listenForSound();
                         } else {
                             setState(State::Waiting);
                         }
                         // Recording again before anything held meanwhile is carried out.
                         if (settings_.keepRecording && !recordsOn_) {
                             busy_ = false;
                             record();
                         } else {
                             setBusy(false);
                         }
                     });
}

void Session::setLength(int32_t seconds)
{
    Ring.setLength(seconds);
    settings_.length = Ring.length();
}

void Session::recordToFile(bool on)
{
    if (!on)
        ToFile->finish();
    else if (isRecording(state_) && !busy_)
        ToFile->start(Saves->format(), Saves->saveFolder(), Ring.held().from);
}

void Session::recordOnSound(bool on, const SoundFileOptions &options)
{
    settings_.recordOnSound = on;
    settings_.onSound = options;
    OnSound->stop();
    if (isRecording(state_) && !busy_)
        listenForSound();
}

void Session::listenForSound()
{
    if (settings_.recordOnSound)
        OnSound->start(settings_.onSound);
}

void Session::setInput(const QString &source)
{
    settings_.input = source;
    settings_.program.clear();
    useInput();
}

void Session::setProgram(const QString &program)
{
    settings_.input.clear();
    settings_.program = program;
    useInput();
}

void Session::useInput()
{
    engineCalls_.call(this, [source = settings_.input.toUtf8(), program = settings_.program.toUtf8()] {
        recordFrom(source, program);
    }, [] {});
}

} // namespace ruvo

BOOL RecordProc(HRECORD, const void *Buffer, DWORD Length, DWORD)
{
    ruvo::TheSession->Ring.append(Buffer, Length);
    return TRUE;
}
