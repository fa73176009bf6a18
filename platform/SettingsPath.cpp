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
    // Installed, the program's desktop entry lies beside its directory. Its
    // directory is then no place for settings even when it can be written
    // (a prefix in the user's home, or run as root).
    const bool installed =
        QFileInfo::exists(QDir(programDir).filePath(QStringLiteral("../share/applications/" RUVO_APP_ID ".desktop")));
    if (QFileInfo::exists(portable) || (!installed && QFileInfo(programDir).isWritable()))
        return portable;
    const QDir own(QDir(configDir).filePath(QStringLiteral("Ruvo")));
    own.mkpath(QStringLiteral("."));
    return own.filePath(fileName);
}
} // namespace ruvo
