// The real program beside the clock: its tray item registered with a tray host of the test's own on a private
// session bus, its menu read and clicked as a desktop shell does (gdbus), Run in the background, and the
// notifications it sends to a notification server of the test's own while its window is hidden.
#include "AnsweringShell.h"
#include "PrivateBus.h"
#include "Process.h"
#include "XDisplay.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <map>
#include <optional>
#include <vector>

namespace {

using namespace ruvo::test;

// The tray host's side of the StatusNotifierItem protocol: org.kde.StatusNotifierWatcher, which items register
// with, and through which they learn that a tray shows them.
class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    QStringList items() const { return items_; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public slots:
    // `service` is the item's bus name, or an object path on the caller's connection.
    void RegisterStatusNotifierItem(const QString &service, const QDBusMessage &message)
    {
        items_ << (service.startsWith(u'/') ? message.service() + service : service);
        emit StatusNotifierItemRegistered(items_.constLast());
    }
    void RegisterStatusNotifierHost(const QString &) {}

signals:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierItemUnregistered(const QString &service);
    void StatusNotifierHostRegistered();

private:
    QStringList items_;
};

struct Notification {
    QString summary, body;
    QStringList actions;
};

// A notification server (org.freedesktop.Notifications) that keeps what it is asked to show.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    std::vector<Notification> shown;

public slots:
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &, int)
    {
        shown.push_back({summary, body, actions});
        return uint(shown.size());
    }
    void CloseNotification(uint) {}
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion)
    {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("test");
    }

signals:
    void ActionInvoked(uint id, const QString &actionKey);
    void NotificationClosed(uint id, uint reason);
};

// The file manager's interface (org.freedesktop.FileManager1): what it was asked to show.
class FileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList shown;

public slots:
    void ShowItems(const QStringList &uris, const QString &) { shown << uris; }
};

PrivateBus bus;

// An entry of the item's menu as the shell reads it (com.canonical.dbusmenu's GetLayout).
struct MenuEntry {
    int id;
    QString label;
    bool enabled;
};

class Tray : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(bus.start()) << "no private session bus"; }
    static void TearDownTestSuite() { bus.stop(); }

    void SetUp() override
    {
        ASSERT_TRUE(soundServerConfigured()) << "run through the test command (it starts the sound server)";
        // The program in a folder of its own, where it keeps its settings and saves.
        ASSERT_TRUE(QFile::copy(QStringLiteral(RUVO_BINARY_DIR "/app/ruvo"), program()));
        connection_.emplace(QDBusConnection::connectToBus(QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")),
                                                          QStringLiteral("tray-test")));
        ASSERT_TRUE(connection_->isConnected());
        for (const auto &[name, path, object] : {std::tuple{"org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                                            static_cast<QObject *>(&watcher_)},
                                                 {"org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                  &notifications_},
                                                 {"org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                  &fileManager_}}) {
            ASSERT_TRUE(connection_->registerService(QString::fromLatin1(name)));
            ASSERT_TRUE(connection_->registerObject(QString::fromLatin1(path), object,
                                                    QDBusConnection::ExportAllContents));
        }
    }

    void TearDown() override
    {
        if (ruvo_)
            ruvo_->stop();
        connection_.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("tray-test"));
    }

    QString program() const { return dir_.filePath(QStringLiteral("ruvo")); }

    void writeSettings(const QByteArray &ini) const
    {
        QFile file(dir_.filePath(QStringLiteral("Ruvo.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ini);
    }

    QByteArray settings() const
    {
        QFile file(dir_.filePath(QStringLiteral("Ruvo.ini")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Starts the program (with `argument`) and waits for its item to register; its bus name.
    QString start(const QString &argument = {})
    {
        errors_ = dir_.filePath(QStringLiteral("ruvo.err"));
        ruvo_.emplace("exec '" + program().toStdString() + "' " + argument.toStdString() + " 2>'"
                      + errors_.toStdString() + "'");
        if (!QTest::qWaitFor([this] { return !watcher_.items().isEmpty(); }, 20000))
            return {};
        return item_ = watcher_.items().constFirst();
    }

    // A property of the item, as busctl prints it.
    QString itemProperty(const char *name) const
    {
        return shell(QStringLiteral("busctl --user get-property %1 /StatusNotifierItem org.kde.StatusNotifierItem %2")
                         .arg(item_, QLatin1String(name)));
    }

    std::vector<MenuEntry> menu() const
    {
        const QString path = itemProperty("Menu").section(u'"', 1, 1);
        const QString layout = shell(QStringLiteral("gdbus call --session --dest %1 --object-path %2 --method "
                                                    "com.canonical.dbusmenu.GetLayout -- 0 -1 '[]'")
                                         .arg(item_, path));
        std::vector<MenuEntry> entries;
        static const QRegularExpression entry(QStringLiteral(R"(<\((\d+), \{([^}]*)\})"));
        static const QRegularExpression label(QStringLiteral(R"('label': <'([^']*)'>)"));
        for (const auto &match : entry.globalMatch(layout)) {
            const QString props = match.captured(2);
            const auto named = label.match(props);
            if (named.hasMatch())
                entries.push_back({match.captured(1).toInt(), named.captured(1),
                                   !props.contains(QLatin1String("'enabled': <false>"))});
        }
        return entries;
    }

    QStringList menuLabels() const
    {
        QStringList labels;
        for (const MenuEntry &entry : menu())
            labels << entry.label;
        return labels;
    }

    // Clicks the menu's entry `label` as a shell does; false when there is none, or it is disabled.
    bool click(const QString &label) const
    {
        const auto entries = menu();
        const auto at = std::ranges::find(entries, label, &MenuEntry::label);
        if (at == entries.end() || !at->enabled)
            return false;
        const QString path = itemProperty("Menu").section(u'"', 1, 1);
        shell(QStringLiteral("gdbus call --session --dest %1 --object-path %2 --method com.canonical.dbusmenu.Event "
                             "%3 clicked '<0>' 0")
                  .arg(item_, path)
                  .arg(at->id));
        return true;
    }

    QString status() const { return shell(QStringLiteral("'%1' --status 2>/dev/null").arg(program())).trimmed(); }

    bool windowShown() const { return shownWindowOf(ruvo_->pid()).has_value(); }

    QTemporaryDir dir_;
    std::optional<QDBusConnection> connection_;
    Watcher watcher_;
    NotificationServer notifications_;
    FileManager fileManager_;
    std::optional<BackgroundProcess> ruvo_;
    QString item_;
    QString errors_;
};

TEST_F(Tray, ItsMenuDrivesTheProgram)
{
    writeSettings("[Ruvo]\r\nSaveFolder=" + dir_.path().toUtf8() + "\r\n");
    ASSERT_NE(start(), QString()) << "no item registered with the tray";
    ASSERT_TRUE(QTest::qWaitFor([this] { return windowShown(); }, 20000));
    EXPECT_EQ(menuLabels(), (QStringList{"Start Recording", "Play again", "Replay last phrase", "Save", "Hide", "Exit"}));
    EXPECT_TRUE(itemProperty("ToolTip").contains(QLatin1String("Ruvo: waiting")));
    const QString waitingPicture = itemProperty("IconPixmap");

    ASSERT_TRUE(click(QStringLiteral("Start Recording")));
    EXPECT_TRUE(QTest::qWaitFor([this] { return status() == QLatin1String("recording"); }, 20000));
    EXPECT_TRUE(itemProperty("ToolTip").contains(QLatin1String("Ruvo: recording")));
    EXPECT_NE(itemProperty("IconPixmap"), waitingPicture) << "the picture tells the recording";
    EXPECT_EQ(menuLabels().value(0), QStringLiteral("Stop Recording and Play"));
    // A file being written, and its end.
    const QString recordToFile = QStringLiteral("'%1' --record-to-file").arg(program());
    shell(recordToFile);
    EXPECT_TRUE(QTest::qWaitFor([this] { return itemProperty("ToolTip").contains(QLatin1String("Ruvo: recording to a file")); }, 20000));
    const QString writingPicture = itemProperty("IconPixmap");
    EXPECT_NE(writingPicture, waitingPicture);
    shell(recordToFile);
    EXPECT_TRUE(QTest::qWaitFor([this] { return itemProperty("ToolTip").contains(QLatin1String("Ruvo: recording\"")); }, 20000));
    EXPECT_NE(itemProperty("IconPixmap"), writingPicture);

    // A click on the item hides the window and shows it again.
    const QString activate = QStringLiteral("busctl --user call %1 /StatusNotifierItem org.kde.StatusNotifierItem "
                                            "Activate ii 0 0").arg(item_);
    shell(activate);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !windowShown(); }, 20000));
    EXPECT_EQ(menuLabels().value(4), QStringLiteral("Show"));
    EXPECT_EQ(status(), QStringLiteral("recording")) << "hidden, it records on";
    shell(activate);
    EXPECT_TRUE(QTest::qWaitFor([this] { return windowShown(); }, 20000));

    // The replay: its picture while it plays, then waiting again with Play again offered. Three seconds more
    // recorded make a replay that each look at the tool tip, a program run, cannot miss.
    QTest::qWait(3000);
    ASSERT_TRUE(click(QStringLiteral("Stop Recording and Play")));
    EXPECT_TRUE(QTest::qWaitFor([this] { return itemProperty("ToolTip").contains(QLatin1String("Ruvo: playing")); }, 20000))
        << "the tool tip reads " << itemProperty("ToolTip").toStdString() << ", the status " << status().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([this] { return itemProperty("ToolTip").contains(QLatin1String("Ruvo: waiting")); }, 20000));
    EXPECT_EQ(itemProperty("IconPixmap"), waitingPicture);
    const auto entries = menu();
    EXPECT_TRUE(std::ranges::any_of(entries, [](const MenuEntry &e) { return e.label == "Play again" && e.enabled; }));

    ASSERT_TRUE(click(QStringLiteral("Exit")));
    EXPECT_EQ(ruvo_->waitFor(20000), 0);
    EXPECT_EQ(programErrors(errors_.toStdString()), "");
}

// With the option at its default, closing the window ends Ruvo, tray or not, as ever; nothing of it is kept.
TEST_F(Tray, ByDefaultClosingTheWindowEndsRuvo)
{
    ASSERT_NE(start(), QString());
    ASSERT_TRUE(QTest::qWaitFor([this] { return windowShown(); }, 20000));
    askToClose(*shownWindowOf(ruvo_->pid()));
    EXPECT_EQ(ruvo_->waitFor(20000), 0);
    EXPECT_FALSE(settings().contains("RunInBackground"));
    EXPECT_TRUE(notifications_.shown.empty());
}

// Run in the background: closing the window hides it and recording goes on; a save made meanwhile is told as a
// notification, whose click shows the file in the file manager; File → Exit (here the tray's) still ends Ruvo.
TEST_F(Tray, InTheBackgroundClosingHidesAndSavesAreNotified)
{
    writeSettings("[Ruvo]\r\nRunInBackground=1\r\nSaveFormat=wav\r\nSaveFolder=" + dir_.path().toUtf8() + "\r\n");
    ASSERT_NE(start(), QString());
    ASSERT_TRUE(QTest::qWaitFor([this] { return windowShown(); }, 20000));
    ASSERT_TRUE(click(QStringLiteral("Start Recording")));
    ASSERT_TRUE(QTest::qWaitFor([this] { return status() == QLatin1String("recording"); }, 20000));

    askToClose(*shownWindowOf(ruvo_->pid()));
    EXPECT_TRUE(QTest::qWaitFor([this] { return !windowShown(); }, 20000));
    QTest::qWait(1500); // a second recorded, hidden
    EXPECT_FALSE(ruvo_->waitFor(0).has_value()) << "closing the window ended Ruvo";
    EXPECT_EQ(status(), QStringLiteral("recording"));

    ASSERT_TRUE(click(QStringLiteral("Save")));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !notifications_.shown.empty(); }, 20000)) << "no notification";
    const Notification &saved = notifications_.shown.front();
    EXPECT_EQ(saved.summary, QStringLiteral("Saved"));
    const QString file = dir_.filePath(saved.body);
    EXPECT_TRUE(saved.body.endsWith(QLatin1String(".wav")) && QFile::exists(file)) << qPrintable(saved.body);
    EXPECT_TRUE(saved.actions.contains(QStringLiteral("default")));
    emit notifications_.ActionInvoked(1, QStringLiteral("default"));
    EXPECT_TRUE(QTest::qWaitFor([this] { return !fileManager_.shown.isEmpty(); }, 20000));
    EXPECT_EQ(fileManager_.shown, QStringList{QUrl::fromLocalFile(file).toString()});

    ASSERT_TRUE(click(QStringLiteral("Exit")));
    EXPECT_EQ(ruvo_->waitFor(20000), 0);
    EXPECT_TRUE(settings().contains("\r\nRunInBackground=1\r\n"));
    EXPECT_EQ(programErrors(errors_.toStdString()), "");
}

// An error meanwhile is told too: a save into a folder that cannot be made (a file stands in its place).
TEST_F(Tray, InTheBackgroundAFailedSaveIsNotified)
{
    QFile blocker(dir_.filePath(QStringLiteral("taken")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    writeSettings("[Ruvo]\r\nRunInBackground=1\r\nSaveFolder=" + blocker.fileName().toUtf8() + "/Ruvo\r\n");
    ASSERT_NE(start(), QString());
    ASSERT_TRUE(QTest::qWaitFor([this] { return windowShown(); }, 20000));
    ASSERT_TRUE(click(QStringLiteral("Start Recording")));
    ASSERT_TRUE(QTest::qWaitFor([this] { return status() == QLatin1String("recording"); }, 20000));
    askToClose(*shownWindowOf(ruvo_->pid()));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !windowShown(); }, 20000));
    QTest::qWait(1000);
    ASSERT_TRUE(click(QStringLiteral("Save")));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !notifications_.shown.empty(); }, 20000)) << "no notification";
    EXPECT_EQ(notifications_.shown.front().summary, QStringLiteral("Could not save"));
    EXPECT_FALSE(notifications_.shown.front().body.isEmpty());
    EXPECT_EQ(status(), QStringLiteral("recording")) << "recording goes on";
    ASSERT_TRUE(click(QStringLiteral("Exit")));
    EXPECT_EQ(ruvo_->waitFor(20000), 0);
}

// Started in the background (as the autostart entry does with the option on), it waits in the tray.
TEST_F(Tray, StartedInTheBackgroundWaitsInTheTray)
{
    writeSettings("[Ruvo]\r\nRunInBackground=1\r\n");
    ASSERT_NE(start(QStringLiteral("--background")), QString());
    EXPECT_EQ(status(), QStringLiteral("waiting"));
    EXPECT_FALSE(windowShown());
    EXPECT_EQ(menuLabels().value(4), QStringLiteral("Show"));
    ASSERT_TRUE(click(QStringLiteral("Show")));
    EXPECT_TRUE(QTest::qWaitFor([this] { return windowShown(); }, 20000));
    ASSERT_TRUE(click(QStringLiteral("Exit")));
    EXPECT_EQ(ruvo_->waitFor(20000), 0);
}

} // namespace

#include "TrayTest.moc"
