// The mute procedure: the input line muted during a replay, and whether capture records that very line.
#include "MuteLine.h"

#include "LineMend.h"
#include "Mixer.h"
#include "MuteNote.h"

QString MuteMixerLine(uint8_t Mute, int32_t Line)
{
    // 1, 2: no mixer device, or it can't be opened: nothing to mute, nothing to say.
    ruvo::Mixer mixer;
    if (mixer.open() != ruvo::Mixer::OpenResult::Opened)
        return {};
    // What the last mute noted comes first: unmuting is restoring it, and
    // a line left muted by an earlier run is the user's again before a mute looks at it.
    const auto restored = ruvo::restoreNotedSource(mixer);
    if (Mute == 0)
        return restored.outcome == ruvo::NoteRestore::Outcome::SetFailed ? QStringLiteral("SetControlDetails Error")
                                                                          : QString();
    // 3: the source line; none of that type mutes nothing. Leaving closes the mixer.
    const auto line = mixer.findSourceLine(ruvo::mixer::SourceFirst + static_cast<uint32_t>(Line));
    if (!line)
        return {};
    // 4: its mute switch, and whether it is on.
    const auto muteSwitch = mixer.findMuteSwitch(*line);
    const auto muted = muteSwitch ? mixer.muted(*muteSwitch) : std::nullopt;
    if (!muted)
        return QStringLiteral("GetLineInfo Error");
    // Muted by the user: left as it is, and so it stays after the replay.
    if (*muted)
        return {};
    // 5: set it, noted first, so that whatever ends this run, the next one can restore it.
    ruvo::writeMuteNote(line->name);
    const bool set = mixer.setMute(*muteSwitch, true);
    // 6.
    mixer.close();
    return set ? QString() : QStringLiteral("SetControlDetails Error");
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
    const auto line = mixer.findSourceLine(ruvo::mixer::SourceFirst + static_cast<uint32_t>(Line));
    return line && line->id == source;
}
