// The mute procedure: what carries the chosen input line live silenced during a replay, and whether capture
// records what that silences.
#pragma once

#include "Bass.h"
#include "Result.h"

#include <QString>

#include <cstdint>

// Mutes (1) the source line 0x1000 + Line of the first mixer for a replay,
// and the sound of `Program` when capture records that program; unmutes (0)
// what it muted, so that a line the user muted stays muted. It silences what
// carries the line live rather than the line itself, so that capture of it
// goes on: the loopbacks from it to an output muted, the card's pass-through
// of it (its playback switches) turned off; only a line with no such path is
// muted itself. The program's streams move to an output of Ruvo's own that
// plays nowhere, and back after. Each change is noted before it is made, and
// only what can be noted is changed; a note it cannot restore (the server is
// away, the input unplugged) stays for the line mend, or for the next start.
// Waits for the sound server: call it through ServerCalls. Fails with the
// error to show; done with a warning to show in the status bar when it
// silenced something other than the line for the first time, or could not
// mute at all for want of a place to keep the note.
ruvo::Result MuteMixerLine(uint8_t Mute, int32_t Line, const QString &Program);
// Whether the replay's mute silences what capture records: the source line
// 0x1000 + Line of the first mixer is recorded and nothing carries it live
// apart from it; true too when capture captures nothing, as there is then
// nothing to tell by; never while it records a program's sound.
// Waits for the sound server.
bool RecordsMixerLine(int32_t Line);
