// The desktop's notifications (org.freedesktop.Notifications on the session bus).
#include "Notifications.h"

#include "Config.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace ruvo {

namespace {
// Sends a notification by an asynchronous D-Bus call and ties a later click back to the caller's
// callback through the id that the server returns. The reply handler and the two signal slots
// share a table of callbacks and a set of early clicks, so the order in which reply and click are
// handled does not matter; the closing signal clears both.
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString DefaultAction = QStringLiteral("default"); // a click on the notification itself
} // namespace

Notifications::Notifications(QObject *parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(Service, Path, Service, QStringLiteral("ActionInvoked"), this, SLOT(invoked(uint, QString)));
    bus.connect(Service, Path, Service, QStringLiteral("NotificationClosed"), this, SLOT(closed(uint)));
}

void Notifications::show(const QString &summary, const QString &body, std::function<void()> onClick)
{
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Service, QStringLiteral("Notify"));
    const QStringList actions = onClick ? QStringList{DefaultAction, QStringLiteral("Show")} : QStringList{};
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QString::fromLatin1(config::appId)}};
    // The id of 0 asks for a new notification instead of replacing one, and the timeout of -1
    // leaves the expiry to the server.
    call << QStringLiteral("Ruvo") << uint(0) << QString::fromLatin1(config::appId) << summary << body << actions
         << hints << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, onClick = std::move(onClick)](QDBusPendingCallWatcher *done) {
                const QDBusPendingReply<uint> reply = *done;
                if (!reply.isError() && onClick) {
                    // If the click on id 7 was handled before this reply, 7 is taken out of the
                    // set and the callback runs now; otherwise it waits in the table.
                    if (clickedEarly_.remove(reply.value()))
                        onClick();
                    else
                        onClick_.insert(reply.value(), onClick);
                }
                done->deleteLater();
            });
}

void Notifications::invoked(uint id, const QString &action)
{
    if (action != DefaultAction)
        return;
    // An id not in the table yields an empty function. `click` is a copy, so it stays valid even
    // if the callback changes the table.
    if (const auto click = onClick_.value(id))
        click();
    else
        clickedEarly_.insert(id);
}

void Notifications::closed(uint id)
{
    onClick_.remove(id);
    clickedEarly_.remove(id);
}

} // namespace ruvo
