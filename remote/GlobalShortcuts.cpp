// Keys that reach Ruvo from anywhere: the desktop's global-shortcuts portal (org.freedesktop.portal.GlobalShortcuts).
#include "GlobalShortcuts.h"

#include "Config.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <utility>

namespace ruvo {

namespace {

// Method calls to the desktop's portal go out asynchronously here, and their outcomes come back as
// Qt signals. bind() starts a chain in which each step launches the next from its callback:
// register the application ID, open a session, bind the shortcuts. The last two go through
// request(), because the portal answers them with a later Response signal and not in the call's
// own reply. session_ ties the parts together: createSession() fills it, bindShortcuts() sends it,
// onActivated() filters by it and release() empties it.
const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString ShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString RegistryInterface = QStringLiteral("org.freedesktop.host.portal.Registry");
// A portal that does not answer within this counts as none.
constexpr int PortalTimeoutMs = 5000;

// One shortcut as the portal takes and gives them: a(sa{sv}).
struct PortalShortcut {
    QString id;
    // Going out, these hold description and preferred_trigger; coming back, bindShortcuts() reads
    // trigger_description from them.
    QVariantMap properties;
};
using PortalShortcuts = QList<PortalShortcut>;

// The order of writing fixes the D-Bus signature (sa{sv}), so the reading operator below must take
// the fields in the same order.
QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

// The object a request answers on: its Response signal, once.
class Request : public QObject {
    Q_OBJECT

public:
    // The parent owns the request, so one that never gets a Response goes with it, and `then`
    // cannot run after the GlobalShortcuts it captured is gone.
    explicit Request(std::function<void(uint, const QVariantMap &)> then, QObject *parent)
        : QObject(parent), then_(std::move(then))
    {
    }

public slots:
    // Called by name through the SLOT string in request(): the name and parameter types must stay
    // in step with it.
    void Response(uint response, const QVariantMap &results)
    {
        deleteLater();
        // then_ is emptied before the call, so a second Response arriving before the deferred
        // deletion does nothing.
        if (then_)
            std::exchange(then_, nullptr)(response, results);
    }

private:
    std::function<void(uint, const QVariantMap &)> then_;
};

QDBusMessage portalCall(const QString &interface, const QString &method, const QVariantList &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(PortalService, PortalPath, interface, method);
    call.setArguments(arguments);
    return call;
}

} // namespace

GlobalShortcuts::GlobalShortcuts(QList<GlobalShortcut> shortcuts, QObject *parent)
    : QObject(parent), shortcuts_(std::move(shortcuts))
{
    // QtDBus can marshal these types inside a QVariant only once they are registered, so this
    // comes before any bindShortcuts().
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcuts>();
    QDBusConnection::sessionBus().connect(PortalService, PortalPath, ShortcutsInterface, QStringLiteral("Activated"),
                                          this, SLOT(onActivated(QDBusMessage)));
}

void GlobalShortcuts::probe()
{
    // The version's value is not looked at: being able to read the property is the test. An error
    // or a timeout gives offered(false).
    const QDBusMessage query = portalCall(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                          {ShortcutsInterface, QStringLiteral("version")});
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(query, PortalTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *done) {
        done->deleteLater();
        emit offered(!done->isError());
    });
}

void GlobalShortcuts::bind()
{
    // Where there is no registry (older portals, which know the program by other means) the call fails: go on.
    const QDBusMessage registration = portalCall(RegistryInterface, QStringLiteral("Register"),
                                                 {QString::fromLatin1(config::appId), QVariantMap{}});
    // The session is asked for only after this reply, so that a registry, where there is one,
    // knows the ID first. A silent portal delays that by up to 5 seconds.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(registration, PortalTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *done) {
        done->deleteLater();
        createSession();
    });
}

void GlobalShortcuts::createSession()
{
    const QVariantMap options{{QStringLiteral("session_handle_token"), QStringLiteral("ruvo")}};
    request(QStringLiteral("CreateSession"), {options}, [this](uint response, const QVariantMap &results) {
        const QVariant handle = results.value(QStringLiteral("session_handle"));
        // The handle is accepted as an object path or as a plain string; a missing one becomes
        // empty and is caught below.
        session_ = handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path() : handle.toString();
        if (response != 0 || session_.isEmpty()) {
            // Cleared so that isBound() stays false after a refusal that still carried a handle.
            session_.clear();
            emit failed(QStringLiteral("The desktop opened no session for Ruvo's keys."));
            return;
        }
        bindShortcuts();
    });
}

void GlobalShortcuts::bindShortcuts()
{
    PortalShortcuts wanted;
    for (const GlobalShortcut &shortcut : shortcuts_)
        wanted.append({shortcut.id,
                       {{QStringLiteral("description"), shortcut.description},
                        {QStringLiteral("preferred_trigger"), shortcut.preferredTrigger}}});
    // The options map is empty but must come last, since request() takes it off the end to add its
    // token.
    request(QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(wanted), QString(), QVariantMap{}},
            [this](uint response, const QVariantMap &results) {
                if (response != 0) {
                    emit failed(response == 1 ? QStringLiteral("The keys were not confirmed.")
                                       : QStringLiteral("The desktop did not take Ruvo's keys."));
                    return;
                }
                // The reply replaces the old list whole: a shortcut the desktop left out keeps no
                // trigger from before.
                triggers_.clear();
                const auto given = qdbus_cast<PortalShortcuts>(results.value(QStringLiteral("shortcuts")));
                for (const PortalShortcut &shortcut : given)
                    triggers_.insert(shortcut.id, shortcut.properties.value(QStringLiteral("trigger_description")).toString());
                emit bound();
            });
}

void GlobalShortcuts::release()
{
    if (session_.isEmpty())
        return;
    // session_ is emptied as its path goes into the message, so activations are ignored from here
    // on, without waiting for the reply. Close is called on the session's own object, not on
    // PortalPath.
    QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(
        PortalService, std::exchange(session_, QString()), QStringLiteral("org.freedesktop.portal.Session"),
        QStringLiteral("Close")));
    triggers_.clear();
}

void GlobalShortcuts::onActivated(const QDBusMessage &signal)
{
    // (o session_handle, s shortcut_id, t timestamp, a{sv} options)
    const QVariantList arguments = signal.arguments();
    const QString session = arguments.value(0).value<QDBusObjectPath>().path();
    // Without the first test, a signal lacking a session path would match the empty session_ of an
    // unbound object.
    if (!session_.isEmpty() && session == session_)
        emit activated(arguments.value(1).toString());
}

void GlobalShortcuts::request(const QString &method, QVariantList arguments,
                              std::function<void(uint, const QVariantMap &)> then)
{
    // The response comes as a signal on an object named from our bus name and
    // the token: listened for before the call, so that none is missed.
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Counting up gives each request its own path (ruvo1, then ruvo2), so two responses cannot be
    // confused.
    const QString token = QStringLiteral("ruvo%1").arg(++requests_);
    // For example, the bus name ":1.42" becomes "1_42", and the first request's path ends in
    // "/request/1_42/ruvo1".
    QString sender = bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    const QString path = PortalPath + QStringLiteral("/request/") + sender + u'/' + token;
    auto *answer = new Request(std::move(then), this);
    bus.connect(PortalService, path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
                answer, SLOT(Response(uint, QVariantMap)));
    // The caller must pass at least one argument, with the options map last.
    QVariantMap options = arguments.takeLast().toMap();
    options.insert(QStringLiteral("handle_token"), token);
    arguments.append(options);
    auto *watcher = new QDBusPendingCallWatcher(
        bus.asyncCall(portalCall(ShortcutsInterface, method, arguments), PortalTimeoutMs), this);
    // A good reply means only that the request was taken; its result comes through `answer`. On an
    // error `then` is not called by this handler, and failed() reports instead.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, answer](QDBusPendingCallWatcher *done) {
        done->deleteLater();
        if (done->isError()) {
            answer->deleteLater();
            emit failed(done->error().message());
        }
    });
}

} // namespace ruvo

#include "GlobalShortcuts.moc"
