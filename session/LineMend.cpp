// Mending what a replay silenced when it could not be restored at the replay's end.
#include "LineMend.h"

#include "AlsaSwitch.h"
#include "MuteNote.h"
#include "ServerCalls.h"

#include <algorithm>
#include <ranges>
#include <vector>

namespace ruvo {

namespace {
using namespace std::chrono_literals;
constexpr auto FirstPause = 1s;
constexpr std::chrono::milliseconds LongestPause = 30s;

using Outcome = NoteRestore::Outcome;

// What undoing one change came to, and what is heard again by it.
struct Undone {
    Outcome outcome = Outcome::Done;
    std::string unmuted{};
};

Undone undo(Mixer &mixer, const MuteChange &change)
{
    // A lookup that finds nothing while the server answers means the thing is not there.
    const auto notThere = [&](Outcome there) { return Undone{mixer.answering() ? there : Outcome::ServerAway}; };
    switch (change.kind) {
    case MuteChange::Kind::Source: {
        const auto line = mixer.findSourceNamed(change.name);
        if (!line)
            return notThere(Outcome::Missing); // unplugged: mended when it is back
        const auto muteSwitch = mixer.findMuteSwitch(*line);
        const bool wasMuted = muteSwitch && mixer.muted(*muteSwitch).value_or(false);
        if (!muteSwitch || !mixer.setMute(*muteSwitch, false))
            return notThere(Outcome::SetFailed);
        return {Outcome::Done, wasMuted ? line->description : std::string()};
    }
    case MuteChange::Kind::Loopback: {
        std::vector<MixerStream> loopbacks = mixer.loopbacksOf(change.name);
        if (loopbacks.empty())
            return notThere(Outcome::Missing); // gone with its input, or with the server: mended when it is back
        // The one muted; after the server came back, which makes its streams anew, whichever of the input's is muted.
        if (const auto same = std::ranges::find(loopbacks, change.id, &MixerStream::id); same != loopbacks.end())
            loopbacks = {*same};
        Undone undone;
        for (const MixerStream &loopback : loopbacks | std::views::filter(&MixerStream::muted)) {
            if (!mixer.setStreamMute(loopback.id, false))
                return notThere(Outcome::SetFailed);
            undone.unmuted = "the loopback " + loopback.description;
        }
        return undone;
    }
    case MuteChange::Kind::Switch: {
        const int card = int(change.id);
        const auto on = alsaSwitchOn(card, change.name);
        if (!on)
            return {Outcome::Missing}; // the card is away
        if (*on)
            return {};
        if (!setAlsaSwitch(card, change.name, true))
            return {Outcome::SetFailed};
        return {Outcome::Done, "the card's " + change.name};
    }
    case MuteChange::Kind::Moved: {
        const auto stream = mixer.stream(change.id);
        // Ended with its program, or moved by the user since: nothing of ours to undo.
        if (!stream || stream->sink != ReplayHoldSink)
            return notThere(Outcome::Done);
        // Where its output is gone, unloading the hold moves it to the default one.
        return mixer.moveStream(change.id, change.name) ? Undone{} : notThere(Outcome::Done);
    }
    case MuteChange::Kind::NullSink:
        return mixer.unloadSink(change.name) ? Undone{} : notThere(Outcome::SetFailed);
    }
    return {};
}

// The outcome that says most about what is left: the server away, then a restore refused, then something missing.
Outcome worse(Outcome a, Outcome b)
{
    for (const Outcome outcome : {Outcome::ServerAway, Outcome::SetFailed, Outcome::Missing})
        if (a == outcome || b == outcome)
            return outcome;
    return Outcome::Done;
}

} // namespace

NoteRestore restoreNotedSource(Mixer &mixer)
{
    const auto noted = readMuteNote();
    if (!noted)
        return {};
    NoteRestore restore{Outcome::Done, {}};
    std::vector<MuteChange> left;
    for (const MuteChange &change : *noted | std::views::reverse) {
        const Undone undone = undo(mixer, change);
        restore.outcome = worse(restore.outcome, undone.outcome);
        if (undone.outcome != Outcome::Done)
            left.insert(left.begin(), change);
        if (!undone.unmuted.empty())
            restore.unmuted = restore.unmuted.empty() ? undone.unmuted : undone.unmuted + " and " + restore.unmuted;
    }
    if (left.empty())
        removeMuteNote();
    else if (left.size() < noted->size())
        // Should it fail, the note as it was stays: undoing again what is undone changes nothing.
        static_cast<void>(writeMuteNote(left));
    return restore;
}

NoteRestore restoreNotedSource()
{
    if (!readMuteNote())
        return {};
    Mixer mixer;
    if (mixer.open() != Mixer::OpenResult::Opened)
        return {Outcome::ServerAway, {}};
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
    if (trying_) {
        tryAgain_ = true;
        return;
    }
    trying_ = true;
    timer_.stop();
    calls_.call(this, [] { return restoreNotedSource(); }, [this](const NoteRestore &restore) {
        trying_ = false;
        if (!restore.unmuted.empty())
            emit unmuted(QStringLiteral("Unmuted %1, %2").arg(QString::fromStdString(restore.unmuted), leftBy_));
        if (restore.outcome == Outcome::NoNote || restore.outcome == Outcome::Done) {
            inputs_ = {};
            tryAgain_ = false;
            return;
        }
        if (std::exchange(tryAgain_, false)) {
            tryNow();
            return;
        }
        timer_.start(pause_);
        pause_ = std::min(pause_ * 2, LongestPause);
        // An input plugged in again, or its loopback loaded again, is mended as soon as the server tells of it.
        if (restore.outcome == Outcome::Missing && !inputs_)
            inputs_ = Mixer::onInputsChanged([this](const MixerInputs &) {
                QMetaObject::invokeMethod(this, &LineMend::tryNow, Qt::QueuedConnection);
            });
    });
}

} // namespace ruvo
