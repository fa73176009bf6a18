// Where Ruvo keeps its settings file: beside the executable.
#include "SettingsPath.h"

#include <QCoreApplication>
#include <QDir>

namespace ruvo {
QString settingsFilePath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Ruvo.ini"));
}
} // namespace ruvo
