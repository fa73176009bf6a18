// Global keys through the desktop's portal: the real program against a portal of the test's own on a private
// session bus, speaking the documented org.freedesktop.portal.GlobalShortcuts and host registry interfaces;
// and Options → Global keys… with and without one.
#include "AnsweringShell.h"
#include "Main.h"
#include "PrivateBus.h"
#include "Process.h"
#include "RemoteControl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QFile>
#include <QMessageBox>
#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <optional>

namespace {

using namespace ruvo::test;

// The object the portal is registered at. Its signals are sent from here too, and session and
// request handles are built by extending this path.
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString ShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// One entry of the shortcut list, read from BindShortcuts and written back in the Response: an ID
// and its named properties.
struct Shortcut {
    QString id;
    QVariantMap properties;
};

// The begin and end calls make the two fields one D-Bus structure, so a list of shortcuts is an
// array of structures. The field order must stay that of the reading operator below.
QDBusArgument &operator<<(QDBusArgument &argument, const Shortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, Shortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

// The portal's side: the calls it took, in order, and the keys it bound; each request answered by a Response
// signal on the request's object, as the portal's documentation gives it.
class Portal : public QDBusVirtualObject {
public:
    explicit Portal(QDBusConnection connection) : connection_(std::move(connection)) {}

    QStringList calls;     // "Register org.example.Ruvo", "CreateSession", "BindShortcuts", "Close"
    QString session;       // the session handle given
    QList<Shortcut> bound; // as BindShortcuts asked

    // No interface description is offered; calls are told apart in handleMessage by their member
    // name.
    QString introspect(const QString &) const override { return {}; }

    // Dispatches on the member name alone, whatever the interface. True means a reply was sent;
    // false leaves Qt to answer the caller with an error.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        const QString member = message.member();
        const QVariantList args = message.arguments();
        // Answers 1 whichever property is asked for, and is not noted in `calls`, so the tests can
        // compare that list exactly. QDBusVariant is needed because a property's value travels as
        // a variant.
        if (member == QLatin1String("Get")) { // Properties: the interface's version
            connection_.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
        } else if (member == QLatin1String("Register")) {
            calls << QStringLiteral("Register ") + args.value(0).toString();
            connection_.send(message.createReply());
        } else if (member == QLatin1String("CreateSession")) {
            calls << member;
            const QVariantMap options = qdbus_cast<QVariantMap>(args.value(0));
            // The handle is made of the caller's bus name and its own token: sender ":1.7" with
            // token "abc" gives "/org/freedesktop/portal/desktop/session/1_7/abc".
            session = PortalPath + QStringLiteral("/session/") + senderPart(message) + u'/'
                      + options.value(QStringLiteral("session_handle_token")).toString();
            respond(message, options, {{QStringLiteral("session_handle"), session}});
        } else if (member == QLatin1String("BindShortcuts")) {
            calls << member;
            // The arguments are the session, the shortcuts, the parent window and the options,
            // hence index 1 here and 3 for the options below.
            bound = qdbus_cast<QList<Shortcut>>(args.value(1));
            QList<Shortcut> given;
            // Each shortcut comes back with its description and a trigger text made from its ID,
            // "toggle" giving "Press toggle". The wording differs from the preferred trigger, so a
            // test can tell what the desktop set from what Ruvo proposed.
            for (const Shortcut &shortcut : bound)
                given.append({shortcut.id,
                              {{QStringLiteral("description"), shortcut.properties.value(QStringLiteral("description"))},
                               {QStringLiteral("trigger_description"), QStringLiteral("Press ") + shortcut.id}}});
            respond(message, qdbus_cast<QVariantMap>(args.value(3)),
                    {{QStringLiteral("shortcuts"), QVariant::fromValue(given)}});
        } else if (member == QLatin1String("Close")) {
            calls << member;
            connection_.send(message.createReply());
        } else {
            return false;
        }
        return true;
    }

    // A key pressed: the signal the portal sends for `sessionHandle`.
    void activate(const QString &id, const QString &sessionHandle) const
    {
        // The signal leaves from the portal's object, not the session's. The session is only its
        // first argument, so the receiver has to compare it with its own.
        QDBusMessage signal = QDBusMessage::createSignal(PortalPath, ShortcutsInterface, QStringLiteral("Activated"));
        // The types form the signal's signature: object path, string, 64-bit unsigned timestamp,
        // options. A plain 0 would go out as a 32-bit int and change it.
        signal << QVariant::fromValue(QDBusObjectPath(sessionHandle)) << id << qulonglong(0) << QVariantMap{};
        connection_.send(signal);
    }

private:
    static QString senderPart(const QDBusMessage &message)
    {
        // Drops the leading colon and replaces dots, which an object path may not contain: ":1.42"
        // becomes "1_42".
        QString sender = message.service().mid(1);
        return sender.replace(u'.', u'_');
    }

    // Answers in two steps: the method reply hands over the request's path, then the Response
    // signal on that path carries the results. The path follows from the sender and
    // `handle_token`, so a caller can listen on it before it calls.
    void respond(const QDBusMessage &message, const QVariantMap &options, const QVariantMap &results)
    {
        const QString request = PortalPath + QStringLiteral("/request/") + senderPart(message) + u'/'
                                + options.value(QStringLiteral("handle_token")).toString();
        connection_.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QDBusMessage response =
            QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        // 0 is the documented code for success; it must be unsigned to match the signal's
        // signature.
        response << uint(0) << results;
        connection_.send(response);
    }

    QDBusConnection connection_;
};

// Shared by both fixtures. Each is a suite of its own to GoogleTest, so the bus is started and
// stopped once for GlobalKeys and once for Dialog.
PrivateBus bus;

class GlobalKeys : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(bus.start()) << "no private session bus";
        // Qt can only marshal a QVariant holding these types once they are registered; the
        // Response to BindShortcuts carries such a list.
        qDBusRegisterMetaType<Shortcut>();
        qDBusRegisterMetaType<QList<Shortcut>>();
    }
    static void TearDownTestSuite() { bus.stop(); }

    void TearDown() override
    {
        // The program goes first, while the portal it may be talking to is still on the bus.
        if (ruvo_)
            ruvo_->stop();
        // Empty in a test that offered no portal. The object is unregistered before `portal_` is
        // destroyed, as the connection keeps only a pointer to it.
        if (connection_) {
            connection_->unregisterObject(PortalPath);
            connection_->unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        }
        portal_.reset();
        connection_.reset();
        // Qt keeps connections by name, and connectToBus hands back an existing one. Forgetting
        // "portal" makes the next test connect afresh, which matters once the bus has been
        // restarted.
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    }

    // The portal on the bus.
    void offerPortal()
    {
        // A named connection of its own makes the portal a separate client of the bus, even in the
        // Dialog tests, where the window lives in this same process.
        connection_.emplace(QDBusConnection::connectToBus(QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")),
                                                          QStringLiteral("portal")));
        ASSERT_TRUE(connection_->isConnected());
        portal_.emplace(*connection_);
        // The object is in place before the service name is claimed, so whoever sees the name can
        // already call it.
        ASSERT_TRUE(connection_->registerVirtualObject(PortalPath, &*portal_));
        ASSERT_TRUE(connection_->registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }

    QString program() const { return dir_.filePath(QStringLiteral("ruvo")); }

    // Runs a copy of the program with `settings` as the Ruvo.ini beside it, and returns once it
    // reports "waiting". QFile::copy does not overwrite, so this works once per test.
    void startProgram(const QByteArray &settings)
    {
        ASSERT_TRUE(QFile::copy(QStringLiteral(RUVO_BINARY_DIR "/app/ruvo"), program()));
        QFile ini(dir_.filePath(QStringLiteral("Ruvo.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(settings);
        ini.close();
        // With exec the program takes the shell's place, so stopping the process stops the program
        // itself and its exit code is the one waited for.
        ruvo_.emplace("exec '" + program().toStdString() + "' 2>'" + dir_.filePath("ruvo.err").toStdString() + "'");
        ASSERT_TRUE(QTest::qWaitFor([this] { return status() == QLatin1String("waiting"); }, 20000));
    }

    // Starts the program a second time to ask the running one. Until that one answers, the text is
    // simply not the state waited for, so callers poll.
    QString status() const { return shell(QStringLiteral("'%1' --status 2>/dev/null").arg(program())).trimmed(); }

    QTemporaryDir dir_;
    std::optional<QDBusConnection> connection_;
    std::optional<Portal> portal_;
    std::optional<BackgroundProcess> ruvo_;
};

// Kept on: at its start Ruvo registers its ID, opens a session and binds its keys; a key pressed is carried out.
TEST_F(GlobalKeys, BoundAtStartAndAKeyReplays)
{
    ASSERT_TRUE(soundServerConfigured()) << "run through the test command (it starts the sound server)";
    offerPortal();
    startProgram("[Ruvo]\r\nGlobalKeys=1\r\n");
    // BindShortcuts is the last of the three calls expected, so once it is there the whole list
    // can be compared, order included.
    ASSERT_TRUE(QTest::qWaitFor([this] { return portal_->calls.contains(QStringLiteral("BindShortcuts")); }, 20000));
    EXPECT_EQ(portal_->calls, (QStringList{"Register org.example.Ruvo", "CreateSession", "BindShortcuts"}));
    QStringList ids, triggers;
    for (const Shortcut &shortcut : portal_->bound) {
        ids << shortcut.id;
        triggers << shortcut.properties.value(QStringLiteral("preferred_trigger")).toString();
        EXPECT_FALSE(shortcut.properties.value(QStringLiteral("description")).toString().isEmpty());
    }
    EXPECT_EQ(ids, (QStringList{"toggle", "replay", "save", "replay-phrase", "mark"}));
    EXPECT_EQ(triggers, (QStringList{"CTRL+ALT+r", "CTRL+ALT+p", "CTRL+ALT+s", "CTRL+ALT+BackSpace", "CTRL+ALT+m"}));

    portal_->activate(QStringLiteral("toggle"), portal_->session);
    ASSERT_TRUE(QTest::qWaitFor([this] { return status() == QLatin1String("recording"); }, 20000));
    QTest::qWait(1000);
    // Another session's key is none of Ruvo's.
    portal_->activate(QStringLiteral("replay"), portal_->session + QStringLiteral("x"));
    // Nothing signals that a key was ignored, so a fixed time passes before the state is found
    // unchanged.
    QTest::qWait(500);
    EXPECT_EQ(status(), QStringLiteral("recording"));
    portal_->activate(QStringLiteral("replay"), portal_->session);
    EXPECT_TRUE(QTest::qWaitFor([this] { return status() == QLatin1String("playing"); }, 20000)) << "no replay";
    EXPECT_TRUE(QTest::qWaitFor([this] { return status() == QLatin1String("waiting"); }, 20000));

    EXPECT_EQ(shell(QStringLiteral("'%1' --quit; echo $?").arg(program())).trimmed(), QStringLiteral("0"));
    EXPECT_EQ(ruvo_->waitFor(20000), 0);
    EXPECT_EQ(programErrors(dir_.filePath("ruvo.err").toStdString()), "");
}

// At its default Ruvo asks the portal nothing: no session, no dialog of the desktop's at a first start.
TEST_F(GlobalKeys, ByDefaultThePortalIsNotAsked)
{
    offerPortal();
    startProgram("");
    // The portal is on offer, so an empty list shows Ruvo's choice and not a missing service. A
    // version query would not show up here.
    QTest::qWait(1000);
    EXPECT_EQ(portal_->calls, QStringList{});
    ruvo_->stop();
    ruvo_.reset();
}

// The dialog of a window that `remote` drives: its text, once it shows.
class Dialog : public GlobalKeys {
protected:
    void SetUp() override
    {
        // The window is built in the test's own process and before any portal is offered; a test
        // that wants one calls offerPortal before opening the dialog.
        window_ = new TMainForm(dir_.filePath(QStringLiteral("Ruvo.ini")));
        window_->ConnectRemote(remote_);
        window_->show();
    }
    void TearDown() override
    {
        // The window goes before the base class takes the portal off the bus. The QPointer is null
        // if the window is already gone, and deleting null does nothing.
        delete window_.data();
        GlobalKeys::TearDown();
    }

    QMessageBox *openDialog()
    {
        window_->GlobalKeysMenu->trigger();
        QMessageBox *box = nullptr;
        // The box is looked up anew at each poll, since it may appear only some time after the
        // menu action. If none comes, null is returned, which callers assert on.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            box = window_->findChild<QMessageBox *>();
            return box && box->isVisible();
        }, 10000));
        return box;
    }

    ruvo::RemoteControl remote_;
    QPointer<TMainForm> window_;
};

// Where each of `texts` begins across the box's text, laid out as its label lays it out.
QList<int> leftEdges(QMessageBox *box, const QStringList &texts)
{
    const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    QTextDocument document;
    document.setDefaultFont(label->font());
    // The same decision a QLabel makes for automatic text format, so the copy is parsed as the
    // label parses it.
    if (label->textFormat() == Qt::RichText || Qt::mightBeRichText(label->text()))
        document.setHtml(label->text());
    else
        document.setPlainText(label->text());
    // Lines wrap and table columns are sized by the width, so it has to be the label's.
    document.setTextWidth(label->contentsRect().width());
    document.size(); // laid out now
    QList<int> edges;
    for (const QString &text : texts) {
        // Finds the first occurrence, ignoring case, so a text must not also appear earlier in the
        // box.
        const QTextCursor found = document.find(text);
        if (found.isNull()) {
            ADD_FAILURE() << "not in the box: " << qPrintable(text);
            return {};
        }
        const QTextBlock block = found.block();
        // The selection counts from the document's start, the layout from its block's: a match at
        // 127 in a block starting at 120 is at 7.
        const int at = found.selectionStart() - block.position();
        const QTextLine line = block.layout()->lineForTextPosition(at);
        if (!line.isValid())
            return {};
        // cursorToX is relative to the block, so the block's left edge is added. Rounding to whole
        // pixels keeps fractions from failing the comparison.
        edges.append(qRound(document.documentLayout()->blockBoundingRect(block).left() + line.cursorToX(at)));
    }
    return edges;
}

// The second column stands in line: every row's text begins where the first row's does.
void expectInLine(QMessageBox *box, const QStringList &column)
{
    const QList<int> edges = leftEdges(box, column);
    // leftEdges returns an empty list when a text is not found, which ends the check here before
    // edges[0] is read.
    ASSERT_EQ(edges.size(), column.size());
    for (qsizetype i = 1; i < edges.size(); ++i)
        EXPECT_EQ(edges[i], edges[0]) << qPrintable(column[i]) << " against " << qPrintable(column[0]);
}

TEST_F(Dialog, WithoutAPortalItSaysHowToBindTheCommands)
{
    QMessageBox *box = openDialog();
    ASSERT_TRUE(box);
    for (const char *command : {"ruvo --toggle", "ruvo --replay", "ruvo --stop", "ruvo --save"})
        EXPECT_TRUE(box->text().contains(QLatin1String(command))) << command;
    expectInLine(box, {"Start Recording, or Stop Recording and Play", "Stop Recording and Play, or Play again",
                       "End a replay at once", "Replay the last phrase, or the one before it", "Save what Ruvo holds"});
    EXPECT_EQ(box->buttons().size(), 1) << "nothing to register";
    box->close();
}

// With a portal: "Use them" binds the keys and keeps the choice; opened again, it lists what the desktop set.
TEST_F(Dialog, WithAPortalItBindsTheKeysAndKeepsTheChoice)
{
    offerPortal();
    QMessageBox *box = openDialog();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->text().contains(QLatin1String("CTRL+ALT+r"))) << qPrintable(box->text());
    expectInLine(box, {"CTRL+ALT+r", "CTRL+ALT+p", "CTRL+ALT+s", "CTRL+ALT+BackSpace", "CTRL+ALT+m"});
    // Button order varies with the desktop's style, so "Use them" is looked for in both of the
    // first two places.
    QAbstractButton *use = box->buttons().value(0)->text() == QLatin1String("Use them") ? box->buttons().value(0)
                                                                                         : box->buttons().value(1);
    ASSERT_EQ(use->text(), QStringLiteral("Use them"));
    use->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return portal_->calls.contains(QStringLiteral("BindShortcuts")); }, 10000));
    EXPECT_TRUE(window_->Session->settings().globalKeys);
    // The portal notes the call before it sends its Response, so the window gets a moment to take
    // in the answer that the reopened dialog lists.
    QTest::qWait(200);
    box = openDialog();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->text().contains(QLatin1String("Press toggle"))) << qPrintable(box->text());
    box->close();
}

} // namespace
