// A note of what a replay changed to silence the live sound, kept in a file until it is undone: what a kill, a
// crash or a sound server gone meanwhile left silenced, a later chance can mend.
#pragma once

#include "Result.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ruvo {

// One change a replay made, as noted.
struct MuteChange {
    enum class Kind {
        Source,   // the source `name` muted (a note of an earlier version holds just this)
        Loopback, // the playback stream `id`, a loopback carrying the source `name` live, muted
        Switch,   // the playback switch `name` of ALSA card `id` turned off
        Moved,    // the playback stream `id` moved from the sink `name` to Ruvo's own null sink
        NullSink, // Ruvo's own null sink `name` loaded
    } kind = Kind::Source;
    std::string name;
    std::uint32_t id = 0;

    friend bool operator==(const MuteChange &, const MuteChange &) = default;
};

// Where the note lies: Ruvo's state directory ($XDG_STATE_HOME/Ruvo, or ~/.local/state/Ruvo).
QString muteNotePath();

// Notes the changes, replacing any note before: in the state directory, or where that cannot be written, in the
// runtime directory ($XDG_RUNTIME_DIR/Ruvo), which lasts until the logout. The file is replaced whole or not at
// all; fails when no place takes it, with a text that follows a colon ("no note … can be kept in …").
Result writeMuteNote(const std::vector<MuteChange> &changes);
// The changes noted, wherever they lie; none when no note is left.
std::optional<std::vector<MuteChange>> readMuteNote();
void removeMuteNote();

} // namespace ruvo
