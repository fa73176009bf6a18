// Where Ruvo keeps its settings file.
#pragma once

#include <QString>

namespace ruvo {
// The full path of "Ruvo.ini" for this program, from its executable's
// directory and the user's configuration directory.
QString settingsFilePath();

// "Ruvo.ini" beside the executable when `programDir` already holds one, or can
// be written and is not where Ruvo is installed (portable use); otherwise
// "Ruvo/Ruvo.ini" under `configDir`, whose "Ruvo" directory is then created so
// that saving finds it.
QString settingsFilePath(const QString &programDir, const QString &configDir);
} // namespace ruvo
