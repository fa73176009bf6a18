// Where Ruvo keeps its settings file.
#pragma once

#include <QString>

namespace ruvo {
// The full path of "Ruvo.ini".
QString settingsFilePath();
} // namespace ruvo
