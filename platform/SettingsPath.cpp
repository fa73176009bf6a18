// Where Ruvo keeps its settings file: beside the executable, or in the user's configuration.
#include "SettingsPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace ruvo {
QString settingsFilePath()
{
    return settingsFilePath(QCoreApplication::applicationDirPath(),
                            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

QString settingsFilePath(const QString &programDir, const QString &configDir)
{
    const QString fileName = QStringLiteral("Ruvo.ini");
    const QString portable = QDir(programDir).filePath(fileName);
    if (QFileInfo::exists(portable) || QFileInfo(programDir).isWritable())
        return portable;
    // An installed program: its directory belongs to the system.
    const QDir own(QDir(configDir).filePath(QStringLiteral("Ruvo")));
    own.mkpath(QStringLiteral("."));
    return own.filePath(fileName);
}
} // namespace ruvo
