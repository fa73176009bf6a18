// Keys that reach Ruvo from anywhere: the desktop's global-shortcuts portal (org.freedesktop.portal.GlobalShortcuts).
#pragma once

#include <QDBusMessage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace ruvo {

struct GlobalShortcut {
    QString id;               // what Activated names
    QString description;      // what the desktop's dialog and settings show
    QString preferredTrigger; // the keys suggested, as the XDG shortcuts form writes them ("CTRL+ALT+r")
};

// The portal holds the keys: Ruvo suggests them, the desktop asks the user to
// confirm them (and keeps them in its own settings), and tells Ruvo each time
// one is pressed. A session lasts as long as the connection: bind() at each start.
class GlobalShortcuts : public QObject {
    Q_OBJECT

public:
    explicit GlobalShortcuts(QList<GlobalShortcut> shortcuts, QObject *parent = nullptr);

    const QList<GlobalShortcut> &shortcuts() const { return shortcuts_; }
    // Asks whether the desktop offers the portal; offered() answers.
    void probe();
    // Registers the application ID with the portal's host registry (where it
    // has one, as current portals require of programs not started through
    // it), opens a session and binds the shortcuts. bound() or failed() answers.
    void bind();
    // Closes the session: the keys no longer reach Ruvo.
    void release();
    bool isBound() const { return !session_.isEmpty(); }
    // The keys the desktop says trigger each shortcut, by id; empty where none is set.
    const QMap<QString, QString> &triggers() const { return triggers_; }

signals:
    void offered(bool offered);
    void bound();
    void failed(const QString &error);
    void activated(const QString &id);

private slots:
    void onActivated(const QDBusMessage &signal);

private:
    // Calls `method` of the portal with `arguments`, the last of them the
    // options, which get a handle token; `then` is given the request's response.
    void request(const QString &method, QVariantList arguments,
                 std::function<void(uint response, const QVariantMap &results)> then);
    void createSession();
    void bindShortcuts();

    QList<GlobalShortcut> shortcuts_;
    QString session_;
    QMap<QString, QString> triggers_;
    int requests_ = 0; // numbers the handle tokens
};

} // namespace ruvo
