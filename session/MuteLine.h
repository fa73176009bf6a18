// The mute procedure: the input line muted during a replay, and whether capture records that very line.
#pragma once

#include "Bass.h"

#include <QString>

#include <cstdint>

// Mutes (1) the source line 0x1000 + Line of the first mixer unless it is
// muted already, noting what it muted; unmutes (0) what was noted, so that a
// line the user muted stays muted. A note it cannot restore (the server is
// away) stays for the line mend, or for the next start. Waits for the sound
// server: call it through ServerCalls. Returns the error to show, if any.
QString MuteMixerLine(uint8_t Mute, int32_t Line);
// Whether capture records the source line 0x1000 + Line of the first mixer;
// true too when it captures nothing, as there is then nothing to tell by;
// never while it records a program's sound.
// Waits for the sound server.
bool RecordsMixerLine(int32_t Line);
