// Options → Start with the desktop in the window: the entry written and removed from the menu, started in the
// tray while Run in the background is on, and disabled where Ruvo is not installed; Ruvo.ini holds none of it.
#include "Config.h"
#include "Process.h"
#include "WindowTest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cstdlib>

namespace {

using namespace ruvo::test;

const QString AppId = QString::fromLatin1(ruvo::config::appId);

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class StartWithDesktop : public WindowTest {
protected:
    void SetUp() override
    {
        ::setenv("XDG_CONFIG_HOME", qPrintable(home_.filePath(QStringLiteral("config"))), 1);
        ::setenv("XDG_DATA_HOME", qPrintable(home_.filePath(QStringLiteral("data"))), 1);
        ::setenv("XDG_DATA_DIRS", qPrintable(home_.filePath(QStringLiteral("nowhere"))), 1);
    }

    void install() const
    {
        const QString applications = home_.filePath(QStringLiteral("data/applications"));
        ASSERT_TRUE(QDir().mkpath(applications));
        ASSERT_TRUE(QFile::copy(QStringLiteral(RUVO_BINARY_DIR "/") + AppId + QStringLiteral(".desktop"),
                                applications + QLatin1Char('/') + AppId + QStringLiteral(".desktop")));
    }

    QString entry() const { return home_.filePath(QStringLiteral("config/autostart/")) + AppId + ".desktop"; }

    QTemporaryDir home_;
};

TEST_F(StartWithDesktop, TheMenuWritesAndRemovesTheEntry)
{
    install();
    TMainForm *form = open();
    QAction *option = form->StartWithDesktopCheckBox;
    ASSERT_TRUE(option->isEnabled());
    EXPECT_FALSE(option->isChecked());
    option->trigger();
    EXPECT_TRUE(contents(entry()).contains("\nExec=ruvo\n"));
    // Run in the background on: the entry starts Ruvo in the tray; off again: as before.
    form->RunInBackgroundCheckBox->setChecked(true);
    EXPECT_TRUE(contents(entry()).contains("\nExec=ruvo --background\n"));
    form->RunInBackgroundCheckBox->setChecked(false);
    EXPECT_TRUE(contents(entry()).contains("\nExec=ruvo\n"));
    option->trigger();
    EXPECT_FALSE(QFile::exists(entry()));
    option->trigger();
    close();
    EXPECT_FALSE(settingsBytes().contains("Autostart")) << "the entry is the setting";
    EXPECT_EQ(settingsBytes(), "[Ruvo]\r\nTop=118\r\nLeft=232\r\nRegler=2\r\nStayOnTop=0\r\nBeep=0\r\n\r\n");
    // The next start finds it on.
    EXPECT_TRUE(open()->StartWithDesktopCheckBox->isChecked());
}

TEST_F(StartWithDesktop, NotInstalledItIsDisabledAndSaysWhy)
{
    TMainForm *form = open();
    EXPECT_FALSE(form->StartWithDesktopCheckBox->isEnabled());
    EXPECT_FALSE(form->StartWithDesktopCheckBox->toolTip().isEmpty());
    EXPECT_TRUE(form->Options1->toolTipsVisible());
    EXPECT_FALSE(QFile::exists(entry()));
}

} // namespace
