// Options → Record on sound: a file for each sound the input brings, with the seconds before it.
#include "RecordOnSound.h"

#include "SaveJobs.h"
#include "SegmentRing.h"

#include <algorithm>
#include <chrono>

namespace ruvo {

namespace {
// How often what capture published is judged: a file starts within this of its sound.
constexpr std::chrono::milliseconds LookInterval{50};
} // namespace

RecordOnSound::RecordOnSound(const SegmentRing &ring, const SaveJobs &saves, const Marks *marks, QObject *parent)
    : QObject(parent), File(new FileRecording(ring, marks, this)), ring_(ring), saves_(saves)
{
    look_.setInterval(LookInterval);
    connect(&look_, &QTimer::timeout, this, &RecordOnSound::judge);
    connect(File, &FileRecording::finished, this, [this] {
        emit filesWrittenChanged(++written_);
        startNext();
    });
    connect(File, &FileRecording::failed, this, &RecordOnSound::startNext);
}

void RecordOnSound::start(const SoundFileOptions &options)
{
    if (running())
        return;
    trigger_ = SoundTrigger(options.threshold, std::uint64_t(options.hang) * BytesPerSecond);
    before_ = std::uint64_t(options.before) * BytesPerSecond;
    cursor_.startAtNewest(ring_);
    look_.start();
}

void RecordOnSound::stop()
{
    if (!running())
        return;
    look_.stop();
    judge(); // what came up to now
    endAll(cursor_.position());
}

void RecordOnSound::endAll(std::uint64_t at)
{
    // A sound waiting for its file still gets it.
    for (Sound &sound : waiting_)
        sound.end = std::min(sound.end, at);
    trigger_.reset();
    File->finish();
}

void RecordOnSound::judge()
{
    events_.clear();
    std::uint64_t at = cursor_.position();
    const bool followed = cursor_.read(ring_, [&](std::span<const std::int16_t> samples) {
        trigger_.judge(at, samples, events_);
        at += samples.size_bytes();
    });
    for (const SoundTrigger::Event &event : events_) {
        if (event.kind == SoundTrigger::Event::Kind::Began)
            waiting_.push_back({event.at - std::min(event.at, before_)});
        else if (!waiting_.empty())
            waiting_.back().end = event.at;
        else {
            File->endAt(event.at);
            File->finish();
        }
    }
    if (!followed) {
        // Capture ran more than a lap ahead: what is under way ends, and judging goes on with what comes.
        endAll(cursor_.position());
        cursor_.startAtNewest(ring_);
        return;
    }
    if (trigger_.sounding() && waiting_.empty())
        File->endAt(trigger_.endsBy());
    startNext();
}

void RecordOnSound::startNext()
{
    if (File->running() || waiting_.empty())
        return;
    const Sound sound = waiting_.front();
    waiting_.pop_front();
    const bool ended = sound.end != UINT64_MAX;
    File->start(saves_.format(), saves_.saveFolder(), sound.from, ended ? sound.end : trigger_.endsBy());
    if (ended)
        File->finish();
}

} // namespace ruvo
