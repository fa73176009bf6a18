// Where the settings file goes: beside a writable or already used program directory, else in the user's configuration.
#include "SettingsPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

class SettingsPath : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(root.isValid()); }

    QString makeDir(const QString &name)
    {
        const QString path = root.filePath(name);
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }
    // A program directory that nobody can write, root included: it lies
    // under a regular file, so it can never be created.
    QString unwritableDir()
    {
        QFile blocker(root.filePath(QStringLiteral("blocker")));
        EXPECT_TRUE(blocker.open(QIODevice::WriteOnly));
        return blocker.fileName() + QStringLiteral("/bin");
    }

    QTemporaryDir root;
};

TEST_F(SettingsPath, WritableProgramDirectoryKeepsTheFileBesideTheProgram)
{
    const QString program = makeDir(QStringLiteral("portable"));
    const QString config = root.filePath(QStringLiteral("config"));

    EXPECT_EQ(ruvo::settingsFilePath(program, config), program + QStringLiteral("/Ruvo.ini"));
    EXPECT_FALSE(QFileInfo::exists(config)) << "nothing is made in the user's configuration";
}

TEST_F(SettingsPath, InstalledProgramUsesItsOwnConfigurationDirectory)
{
    // The configuration directory may not exist yet, as on a fresh account.
    const QString config = root.filePath(QStringLiteral("home/.config"));

    const QString path = ruvo::settingsFilePath(unwritableDir(), config);

    EXPECT_EQ(path, config + QStringLiteral("/Ruvo/Ruvo.ini"));
    EXPECT_TRUE(QFileInfo(config + QStringLiteral("/Ruvo")).isDir()) << "ready for saving";
    EXPECT_FALSE(QFileInfo::exists(path)) << "the file itself is written only when saving";
}

TEST_F(SettingsPath, ProgramInstalledIntoAWritablePrefixUsesTheConfigurationDirectory)
{
    // As after installing into ~/.local, or running as root from /usr/bin.
    const QString program = makeDir(QStringLiteral("prefix/bin"));
    QFile entry(makeDir(QStringLiteral("prefix/share/applications")) + QStringLiteral("/" RUVO_APP_ID ".desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    const QString config = root.filePath(QStringLiteral("config"));

    EXPECT_EQ(ruvo::settingsFilePath(program, config), config + QStringLiteral("/Ruvo/Ruvo.ini"));
    EXPECT_FALSE(QFileInfo::exists(program + QStringLiteral("/Ruvo.ini")));
}

TEST_F(SettingsPath, ExistingFileBesideTheProgramIsKeptEvenWhenTheDirectoryIsReadOnly)
{
    const QString program = makeDir(QStringLiteral("readonly"));
    QFile ini(program + QStringLiteral("/Ruvo.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.close();
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
    const bool writable = ::access(QFile::encodeName(program).constData(), W_OK) == 0;
    if (writable) {
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        GTEST_SKIP() << "this user writes into read-only directories (root)";
    }

    const QString path = ruvo::settingsFilePath(program, root.filePath(QStringLiteral("config")));

    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(path, ini.fileName());
}

} // namespace
