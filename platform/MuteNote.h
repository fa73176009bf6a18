// A note of the source a replay muted, kept in a file until the source is restored: what a kill, a crash or a
// sound server gone meanwhile left muted, a later chance can mend.
#pragma once

#include <QString>

#include <optional>
#include <string>

namespace ruvo {

// Where the note lies: Ruvo's state directory ($XDG_STATE_HOME/Ruvo, or ~/.local/state/Ruvo).
QString muteNotePath();

// Notes that Ruvo muted the source the server knows as `source`, which was not muted before. The file is
// replaced whole or not at all; false when it cannot be written.
bool writeMuteNote(const std::string &source);
// The source noted; none when no note is left.
std::optional<std::string> readMuteNote();
void removeMuteNote();

} // namespace ruvo
