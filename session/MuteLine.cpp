// The mute procedure: what carries the chosen input line live silenced during a replay, and whether capture
// records what that silences.
#include "MuteLine.h"

#include "AlsaSwitch.h"
#include "LineMend.h"
#include "Mixer.h"
#include "MuteNote.h"

#include <QStringList>

#include <string>
#include <vector>

namespace {

using ruvo::MuteChange;

// What carries a line live apart from its source.
struct LivePath {
    std::vector<ruvo::MixerStream> loopbacks;
    std::vector<std::string> switches; // of the card behind it

    bool empty() const { return loopbacks.empty() && switches.empty(); }
};

LivePath livePathOf(ruvo::Mixer &mixer, const ruvo::MixerLine &line, uint32_t componentType)
{
    return {mixer.loopbacksOf(line.name),
            line.card < 0 ? std::vector<std::string>() : ruvo::alsaPlaybackSwitches(line.card, componentType)};
}

// Makes a change noted; true once it is made.
bool make(ruvo::Mixer &mixer, const MuteChange &change)
{
    switch (change.kind) {
    case MuteChange::Kind::Source: {
        const auto line = mixer.findSourceNamed(change.name);
        const auto muteSwitch = line ? mixer.findMuteSwitch(*line) : std::nullopt;
        return muteSwitch && mixer.setMute(*muteSwitch, true);
    }
    case MuteChange::Kind::Loopback:
        return mixer.setStreamMute(change.id, true);
    case MuteChange::Kind::Switch:
        return ruvo::setAlsaSwitch(int(change.id), change.name, false);
    case MuteChange::Kind::Moved:
        return mixer.moveStream(change.id, ruvo::ReplayHoldSink);
    case MuteChange::Kind::NullSink:
        return mixer.loadNullSink(change.name, "Ruvo replay");
    }
    return false;
}

// PulseAudio ends the monitor of a stream that moves to another output (PipeWire links it anew): capture of the
// program, told at once, takes its stream up again rather than when it next looks.
void followProgram(ruvo::Mixer &mixer, const QString &program)
{
    if (!program.isEmpty() && !mixer.recordsHere())
        BASS_RecordInitProgram(program.toUtf8().constData());
}

// What the last notice said was silenced; on the mixer calls' thread only. Told again when it changes.
QString toldSilenced;

} // namespace

ruvo::Result MuteMixerLine(uint8_t Mute, int32_t Line, const QString &Program)
{
    const ruvo::Result setFailed = ruvo::Result::soundServer(0, QStringLiteral("SetControlDetails Error"));
    // 1, 2: no mixer device, or it can't be opened: nothing to mute, nothing to say.
    ruvo::Mixer mixer;
    if (mixer.open() != ruvo::Mixer::OpenResult::Opened)
        return {};
    // What the last mute noted comes first: unmuting is restoring it, and
    // a line left muted by an earlier run is the user's again before a mute looks at it.
    const auto restored = ruvo::restoreNotedSource(mixer);
    if (Mute == 0) {
        followProgram(mixer, Program);
        return restored.outcome == ruvo::NoteRestore::Outcome::SetFailed ? setFailed : ruvo::Result();
    }
    std::vector<MuteChange> changes;
    QStringList silenced;
    // A program's sound: its streams play on where the user does not hear them, so that capture keeps them.
    if (!Program.isEmpty()) {
        for (const ruvo::MixerStream &stream : mixer.streamsOf(Program.toStdString()))
            if (stream.sink != ruvo::ReplayHoldSink)
                changes.push_back({MuteChange::Kind::Moved, stream.sink, stream.id});
        if (!changes.empty()) {
            changes.insert(changes.begin(), {MuteChange::Kind::NullSink, ruvo::ReplayHoldSink});
            silenced << QStringLiteral("%1's sound").arg(Program);
        }
    }
    // 3: the source line; none of that type mutes nothing.
    const uint32_t type = ruvo::mixer::SourceFirst + static_cast<uint32_t>(Line);
    if (const auto line = mixer.findSourceLine(type)) {
        const LivePath live = livePathOf(mixer, *line, type);
        if (live.empty()) {
            // 4: its mute switch, and whether it is on.
            const auto muteSwitch = mixer.findMuteSwitch(*line);
            const auto muted = muteSwitch ? mixer.muted(*muteSwitch) : std::nullopt;
            if (!muted)
                return ruvo::Result::soundServer(0, QStringLiteral("GetLineInfo Error"));
            // Muted by the user: left as it is, and so it stays after the replay.
            if (!*muted)
                changes.push_back({MuteChange::Kind::Source, line->name});
        }
        // What the user silenced of the live path stays as it is.
        for (const ruvo::MixerStream &loopback : live.loopbacks) {
            if (loopback.muted)
                continue;
            changes.push_back({MuteChange::Kind::Loopback, line->name, loopback.id});
            silenced << QStringLiteral("the loopback %1").arg(QString::fromStdString(loopback.description));
        }
        for (const std::string &name : live.switches) {
            if (!ruvo::alsaSwitchOn(line->card, name).value_or(false))
                continue;
            changes.push_back({MuteChange::Kind::Switch, name, static_cast<uint32_t>(line->card)});
            silenced << QStringLiteral("the card's %1").arg(QString::fromStdString(name));
        }
    }
    if (changes.empty())
        return {};
    // 5: noted first, beside what is left to mend from before, so that whatever ends this run, the next one can
    // undo it; what cannot be noted is not changed.
    std::vector<MuteChange> noted = ruvo::readMuteNote().value_or(std::vector<MuteChange>());
    noted.insert(noted.end(), changes.begin(), changes.end());
    if (const ruvo::Result written = ruvo::writeMuteNote(noted); !written.ok())
        return ruvo::Result::warning(QStringLiteral("Replayed without muting: %1").arg(written.text()));
    bool made = true;
    for (const MuteChange &change : changes)
        made = make(mixer, change) && made;
    followProgram(mixer, Program);
    // 6.
    mixer.close();
    if (!made)
        return setFailed;
    const QString told = silenced.isEmpty() ? QString() : QStringLiteral("Muted ") + silenced.join(QStringLiteral(" and "));
    if (told.isEmpty() || told == toldSilenced)
        return {};
    toldSilenced = told;
    return ruvo::Result::warning(told);
}

bool RecordsMixerLine(int32_t Line)
{
    // A program's sound (device 2, or silence for want of it) comes through a monitor, never from a line.
    if (const DWORD device = BASS_RecordGetDevice(); device == 2 || device == BASS_RECORD_SILENCE)
        return false;
    const DWORD source = BASS_RecordGetSource();
    if (source == DWORD(-1))
        return true; // nothing to tell by
    ruvo::Mixer mixer;
    if (mixer.open() != ruvo::Mixer::OpenResult::Opened)
        return false;
    const uint32_t type = ruvo::mixer::SourceFirst + static_cast<uint32_t>(Line);
    const auto line = mixer.findSourceLine(type);
    return line && line->id == source && livePathOf(mixer, *line, type).empty();
}
