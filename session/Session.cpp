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
    : QObject(parent), settings_(std::move(settings)), timer_(new QTimer(this)), replayer_(engineCalls_),
      saves_(new SaveJobs(ring_, [this] { return busy_; }, this)), toFile_(new FileRecording(ring_, &marks_, this)),
      onSound_(new RecordOnSound(ring_, *saves_, &marks_, this)), mend_(mixerCalls_)
{
    TheSession = this;
    timer_->setInterval(1000);
    timer_->setTimerType(Qt::PreciseTimer); // it paces the segments
    connect(timer_, &QTimer::timeout, this, &Session::TimerTimer);
    connect(&replayer_, &Replay::finished, this, &Session::endReplay);
    connect(&mend_, &LineMend::unmuted, this, &Session::notice);

    ring_.seed();
    ring_.setLength(settings_.length);
    saves_->setFolder(settings_.saveFolder);
    saves_->setFormat(settings_.saveFormat);
    saves_->setMarks(marks_);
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
    delete toFile_;
    delete onSound_;
    replayer_.stop();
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
    if (busy)
        return;
    runHeld();
    if (!busy_)
        emit idle();
}

Phase Session::phase() const
{
    return busy_ ? Phase::Busy : isRecording(state_) ? Phase::Recording : Phase::Waiting;
}

Result Session::request(Request request)
{
    const Rule rule = ruleOf(request);
    switch (rule.in(phase())) {
    case Disposition::Run:
        return std::visit([this](const auto &ask) { return run(ask); }, request);
    case Disposition::Hold:
        if (held_.size() >= MostHeld)
            return Result::refused(refusalText(Refusal::TooManyWaiting), int(Refusal::TooManyWaiting));
        held_.push_back(std::move(request));
        return {};
    case Disposition::Skip:
        return {};
    case Disposition::Refuse:
        break;
    }
    return Result::refused(refusalText(rule.refusal), int(rule.refusal));
}

void Session::runHeld()
{
    // Each in the phase it finds, as if it had come just now; one that makes the session busy again leaves the
    // rest waiting for that to end.
    while (!busy_ && !held_.empty()) {
        Request next = std::move(held_.front());
        held_.pop_front();
        const Result result = request(std::move(next));
        if (!result.ok())
            emit notice(result.text());
    }
}

Result Session::run(const ask::Record &)
{
    record();
    return {};
}

void Session::record()
{
    ring_.continueRecording();
    setBusy(true);
    engineCalls_.call(this, [] { return BASS_RecordStart(SampleRate, Channels, 0, RecordProc, 0); },
                      [this](HRECORD channel) {
                          recordChannel_ = channel;
                          recorded_ = true;
                          captured_ = false;
                          // The first tick comes when the segment that goes on holds a second.
                          timer_->start(ring_.untilFull());
                          checkCapture();
                          listenForSound();
                          setBusy(false);
                      });
}

void Session::TimerTimer()
{
    // Paced by the audio, not the clock: a segment holds a second of it,
    // and while the server is away nothing held is emptied.
    ring_.advanceWhenFull();
    phrases_.follow(ring_); // a second at a time, so that a phrase replay finds them ready
    timer_->setInterval(checkCapture() ? ring_.untilFull() : CaptureCheckInterval);
}

bool Session::followMoments()
{
    marks_.held(ring_); // those whose audio has left go
    return phrases_.follow(ring_);
}

bool Session::checkCapture()
{
    // Said alike everywhere the state shows (the label, the remote, the media keys): a recording with no
    // server to capture from records nothing, and its audio stays as it was until capture goes on.
    const bool capturing = BASS_ChannelIsActive(recordChannel_) == BASS_ACTIVE_PLAYING;
    captured_ = captured_ || capturing;
    if (replayer_.running()) // recording goes on behind a replay, which the state tells until it is over
        return capturing;
    setState(capturing ? State::Recording : captured_ ? State::Interrupted : State::Unavailable);
    emit captureChecked(capturing);
    return capturing;
}

Result Session::run(const ask::StopAndReplay &)
{
    stopAndReplay();
    return {};
}

void Session::stopAndReplay(std::optional<int32_t> seconds)
{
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
    timer_->stop();
    engineCalls_.call(this, [channel = recordChannel_] { BASS_ChannelStop(channel); }, [this] { beginReplay(); });
}

Result Session::run(const ask::Replay &)
{
    replay();
    return {};
}

void Session::replay(std::optional<int32_t> seconds)
{
    replaySeconds_ = seconds;
    selectionAsked_ = selectionAsked_ || (!seconds && !phraseAsked_ && hasSelection());
    setBusy(true);
    beginReplay();
}

Result Session::run(const ask::ReplayLast &ask)
{
    if (isRecording(state_))
        stopAndReplay(ask.seconds);
    else
        replay(ask.seconds);
    return {};
}

Result Session::run(const ask::ReplayPhrase &)
{
    phrases_.follow(ring_);
    if (phrases_.phrases().empty() && !phrases_.underWay())
        return Result::refused(refusalText(Refusal::NoPhrase), int(Refusal::NoPhrase));
    phraseChosen_.reset();
    beginPhraseReplay();
    return {};
}

Result Session::run(const ask::ReplayChosenPhrase &ask)
{
    phraseChosen_ = ask.phrase;
    beginPhraseReplay();
    return {};
}

void Session::beginPhraseReplay()
{
    phraseAsked_ = true;
    if (isRecording(state_))
        stopAndReplay();
    else
        replay();
}

Result Session::run(const ask::Select &ask)
{
    SegmentRing::Stretch part = ask.part;
    selection_.clear();
    selected_ = {};
    part.to = std::min(part.to, ring_.held().to);
    if (part.to <= part.from)
        return {};
    const ReplayExcerpt copy(ring_, part);
    if (copy.images().front().size() <= WaveHeaderSize)
        return {}; // nothing of it is held
    selection_.assign(copy.images().front().begin(), copy.images().front().end());
    selected_ = {part.to - (selection_.size() - WaveHeaderSize), part.to};
    return {};
}

Result Session::run(const ask::ReplaySelection &)
{
    if (!hasSelection())
        return {};
    selectionAsked_ = true;
    if (isRecording(state_))
        stopAndReplay();
    else
        replay();
    return {};
}

Result Session::run(const ask::Mark &)
{
    marks_.markNewest(ring_);
    emit marked();
    return {};
}

SegmentRing::Stretch Session::choosePhrase()
{
    if (const auto chosen = std::exchange(phraseChosen_, std::nullopt)) {
        lastPhrase_ = chosen;
        return {chosen->from, chosen->to};
    }
    phrases_.follow(ring_);
    std::vector<PhraseFinder::Phrase> phrases(phrases_.phrases().begin(), phrases_.phrases().end());
    // A recording that has stopped has ended the phrase it was in; one that goes on has not, which then counts
    // only when it is the only one.
    if (const auto underWay = phrases_.underWay(); underWay && (!recordsOn_ || phrases.empty()))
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
    toFile_->finish();
    onSound_->stop();
    // A recording that goes on meanwhile keeps the segment timer ticking,
    // and the replay plays a copy of the ring as it was, so that capture may
    // go on filling it.
    recordsOn_ = timer_->isActive();
    replayAsked_ = true;
    stopAsked_ = false;
    phraseReplaying_ = std::exchange(phraseAsked_, false);
    const bool selectionReplaying = std::exchange(selectionAsked_, false) && !phraseReplaying_;
    emit replayStarting();
    // Muted before the first sound, and before "playing" shows.
    mixerCalls_.call(this, [line = settings_.regler] { return MuteMixerLine(1, line); },
                     [this, selectionReplaying](const QString &error) {
                         if (!error.isEmpty())
                             emit mixerError(error);
                         setState(State::Playing);
                         if (stopAsked_) {
                             endReplay();
                             return;
                         }
                         const SegmentRing::Stretch part = phraseReplaying_ ? choosePhrase()
                                                                            : newestOf(ring_, replaySeconds_);
                         replaySeconds_.reset();
                         replayed_ = selectionReplaying ? selected_ : part;
                         // The selection, and a phrase to loop, play from a copy of their own.
                         if (selectionReplaying || (phraseReplaying_ && loop_)) {
                             if (selectionReplaying) {
                                 loopImage_ = selection_;
                             } else {
                                 const ReplayExcerpt copy(ring_, part);
                                 loopImage_.assign(copy.images().front().begin(), copy.images().front().end());
                             }
                             looping_ = loop_;
                             loops_ = 0;
                             playLoop();
                             return;
                         }
                         // Capture stopped, the replay plays the segments in place, on loan; going on, a copy.
                         replayer_.start(recordsOn_ ? std::make_shared<ReplayExcerpt>(ring_, part)
                                                    : std::make_shared<ReplayExcerpt>(ring_.lend(), part),
                                         settings_.speed);
                     });
}

Result Session::run(const ask::StopReplay &)
{
    if (!replayAsked_)
        return {}; // busy with the server only: nothing plays yet
    stopAsked_ = true;
    replayer_.stop(); // nothing while it has not begun
    return {};
}

Result Session::run(const ask::SetLoop &ask)
{
    loop_ = ask.loop;
    slowerThenFaster_ = ask.slowerThenFaster;
    return {};
}

void Session::playLoop()
{
    const int32_t speed = !(looping_ && slowerThenFaster_) ? settings_.speed : loops_ == 0 ? 50 : loops_ == 1 ? 75 : 100;
    replayer_.start(std::make_shared<ReplayExcerpt>(loopImage_), speed);
}

void Session::endReplay()
{
    // A loop goes on, the line still muted, until Esc ends it; one with nothing to play ends at once.
    if (looping_ && loopImage_.size() > WaveHeaderSize && !replayer_.stopped() && !stopAsked_) {
        ++loops_;
        playLoop();
        return;
    }
    looping_ = false;
    loopImage_.clear();
    mixerCalls_.call(this, [line = settings_.regler] { return MuteMixerLine(0, line); },
                     [this](const QString &error) {
                         if (!error.isEmpty())
                             emit mixerError(error);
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

Result Session::run(const ask::SetLength &ask)
{
    ring_.setLength(ask.seconds); // while a replay plays the ring in place, once it is over
    settings_.length = ring_.length();
    return {};
}

Result Session::run(const ask::StartFileRecording &)
{
    toFile_->start(saves_->format(), saves_->saveFolder(), ring_.held().from);
    return {};
}

Result Session::run(const ask::EndFileRecording &)
{
    toFile_->finish();
    return {};
}

Result Session::run(const ask::RecordOnSound &ask)
{
    settings_.recordOnSound = ask.on;
    settings_.onSound = ask.options;
    onSound_->stop();
    if (phase() == Phase::Recording)
        listenForSound();
    return {};
}

Result Session::run(const ask::SetKeepRecording &ask)
{
    settings_.keepRecording = ask.on;
    return {};
}

Result Session::run(const ask::SetSpeed &ask)
{
    settings_.speed = ask.percent;
    return {};
}

Result Session::run(const ask::SetMixerLine &ask)
{
    settings_.regler = ask.line;
    return {};
}

void Session::listenForSound()
{
    if (settings_.recordOnSound)
        onSound_->start(settings_.onSound);
}

Result Session::run(const ask::SetInput &ask)
{
    settings_.input = ask.source;
    settings_.program.clear();
    useInput();
    return {};
}

Result Session::run(const ask::SetProgram &ask)
{
    settings_.input.clear();
    settings_.program = ask.program;
    useInput();
    return {};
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
    ruvo::TheSession->ring_.append(Buffer, Length);
    return TRUE;
}
