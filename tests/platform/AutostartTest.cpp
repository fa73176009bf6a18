// The autostart entry: a copy of the installed desktop entry that the desktop accepts, written and removed.
#include "Autostart.h"
#include "Config.h"
#include "Process.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

using ruvo::test::runCommand;

const QString AppId = QString::fromLatin1(ruvo::config::appId);

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A home of the test's own: its configuration and data directories, and the
// desktop entry the build installs where an installed one lies, unless `installed` is false.
class AutostartTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.isValid());
        ::setenv("XDG_CONFIG_HOME", qPrintable(home_.filePath(QStringLiteral("config"))), 1);
        ::setenv("XDG_DATA_HOME", qPrintable(home_.filePath(QStringLiteral("data"))), 1);
        ::setenv("XDG_DATA_DIRS", qPrintable(home_.filePath(QStringLiteral("nowhere"))), 1);
    }

    void install() const
    {
        ASSERT_TRUE(QDir().mkpath(applications()));
        ASSERT_TRUE(QFile::copy(builtEntry(), applications() + QLatin1Char('/') + AppId + QStringLiteral(".desktop")));
    }

    static QString builtEntry() { return QStringLiteral(RUVO_BINARY_DIR "/") + AppId + QStringLiteral(".desktop"); }
    QString applications() const { return home_.filePath(QStringLiteral("data/applications")); }

    // What desktop-file-validate says of the file: nothing for a clean one (hints count too).
    static std::string validation(const QString &path)
    {
        return runCommand("desktop-file-validate '" + path.toStdString() + "' 2>&1").output;
    }

    QTemporaryDir home_;
    ruvo::Autostart autostart_{AppId};
};

TEST_F(AutostartTest, EntryIsTheInstalledOneInTheUsersAutostartFolder)
{
    install();
    EXPECT_EQ(autostart_.entryPath(), home_.filePath(QStringLiteral("config/autostart/")) + AppId + ".desktop");
    ASSERT_TRUE(autostart_.available());
    EXPECT_FALSE(autostart_.enabled());
    ASSERT_EQ(autostart_.enable(), QString());
    EXPECT_TRUE(autostart_.enabled());
    EXPECT_EQ(contents(autostart_.entryPath()), contents(builtEntry()));
    EXPECT_EQ(validation(autostart_.entryPath()), "");
    ASSERT_EQ(autostart_.disable(), QString());
    EXPECT_FALSE(QFile::exists(autostart_.entryPath()));
    EXPECT_FALSE(autostart_.enabled());
    EXPECT_EQ(autostart_.disable(), QString()) << "removing what is not there is no fault";
}

// Started hidden: the main command gets the argument, the launcher's actions keep theirs.
TEST_F(AutostartTest, ArgumentGoesToTheMainCommandAlone)
{
    install();
    ASSERT_EQ(autostart_.enable(QStringLiteral("--background")), QString());
    const QByteArray entry = contents(autostart_.entryPath());
    EXPECT_TRUE(entry.contains("\nExec=ruvo --background\n")) << entry.toStdString();
    EXPECT_EQ(entry.count("--background"), 1);
    EXPECT_TRUE(entry.contains("\nExec=ruvo --record\n"));
    EXPECT_EQ(validation(autostart_.entryPath()), "");
    // Written again without it, as when the option is turned off.
    ASSERT_EQ(autostart_.enable(), QString());
    EXPECT_EQ(contents(autostart_.entryPath()), contents(builtEntry()));
}

TEST_F(AutostartTest, NotInstalledWritesNothing)
{
    EXPECT_FALSE(autostart_.available());
    EXPECT_NE(autostart_.enable(), QString());
    EXPECT_FALSE(QFile::exists(autostart_.entryPath()));
}

// A file where the folder should be: nothing can be written there, whoever runs it.
TEST_F(AutostartTest, UnwritableFolderIsSaidAndLeavesNothing)
{
    install();
    ASSERT_TRUE(QDir().mkpath(home_.filePath(QStringLiteral("config"))));
    QFile blocker(home_.filePath(QStringLiteral("config/autostart")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_NE(autostart_.enable(), QString());
    EXPECT_FALSE(autostart_.enabled());
}

} // namespace
