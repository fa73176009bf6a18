// Mending the line a replay muted when it could not be restored at the replay's end.
#include "LineMend.h"

#include "MuteNote.h"
#include "ServerCalls.h"

#include <algorithm>

namespace ruvo {

namespace {
using namespace std::chrono_literals;
constexpr auto FirstPause = 1s;
constexpr std::chrono::milliseconds LongestPause = 30s;
} // namespace

NoteRestore restoreNotedSource(Mixer &mixer)
{
    const auto source = readMuteNote();
    if (!source)
        return {};
    const auto line = mixer.findSourceNamed(*source);
    if (!line) {
        // A source that is not found counts as gone only while the server answers; a lost
        // connection would look the same, and the note must outlive it.
        if (!mixer.answering())
            return {NoteRestore::Outcome::ServerAway, {}};
        removeMuteNote(); // unplugged or unloaded: nothing left to restore
        return {NoteRestore::Outcome::Done, {}};
    }
    const auto muteSwitch = mixer.findMuteSwitch(*line);
    // Read before the unmute, which would hide it. A state that cannot be read counts as not
    // muted, so the line is still unmuted but nothing is reported.
    const bool wasMuted = muteSwitch && mixer.muted(*muteSwitch).value_or(false);
    if (!muteSwitch || !mixer.setMute(*muteSwitch, false))
        return {mixer.answering() ? NoteRestore::Outcome::SetFailed : NoteRestore::Outcome::ServerAway, {}};
    removeMuteNote();
    return {NoteRestore::Outcome::Done, wasMuted ? line->description : std::string()};
}

NoteRestore restoreNotedSource()
{
    // Without a note no mixer is opened, so the server is not contacted for nothing.
    if (!readMuteNote())
        return {};
    Mixer mixer;
    if (mixer.open() != Mixer::OpenResult::Opened)
        return {NoteRestore::Outcome::ServerAway, {}};
    return restoreNotedSource(mixer);
}

LineMend::LineMend(ServerCalls &mixerCalls, QObject *parent) : QObject(parent), calls_(mixerCalls)
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &LineMend::tryNow);
}

void LineMend::watch(std::chrono::milliseconds after, const QString &leftBy)
{
    if (!readMuteNote())
        return;
    leftBy_ = leftBy;
    pause_ = FirstPause;
    timer_.start(after);
}

void LineMend::tryNow()
{
    // The first function captures nothing and so touches no member; the timer and the pause change
    // only in the handler of its result.
    calls_.call(this, [] { return restoreNotedSource(); }, [this](const NoteRestore &restore) {
        if (restore.outcome == NoteRestore::Outcome::ServerAway || restore.outcome == NoteRestore::Outcome::SetFailed) {
            // The pause is used before it doubles: retries follow after 1, 2, 4, 8 and 16 s, then
            // every 30 s, as 32 is capped.
            timer_.start(pause_);
            pause_ = std::min(pause_ * 2, LongestPause);
        } else if (!restore.unmuted.empty()) {
            emit unmuted(QStringLiteral("Unmuted %1, %2").arg(QString::fromStdString(restore.unmuted), leftBy_));
        }
    });
}

} // namespace ruvo
