// The desktop's notifications (org.freedesktop.Notifications on the session bus).
#pragma once

#include <QHash>
#include <QSet>
#include <QObject>
#include <QString>

#include <functional>

namespace ruvo {

class Notifications : public QObject {
    Q_OBJECT

public:
    explicit Notifications(QObject *parent = nullptr);

    // Shows `summary` and `body` as a notification of Ruvo's; clicking it runs
    // `onClick`, where there is one. Returns at once; where no notification
    // server answers, nothing is shown.
    void show(const QString &summary, const QString &body, std::function<void()> onClick = {});

private slots:
    void invoked(uint id, const QString &action);
    void closed(uint id);

private:
    QHash<uint, std::function<void()>> onClick_; // by the server's id, while shown
    // Clicked before the answer that told their id was handled: the two come by different ways to this thread.
    QSet<uint> clickedEarly_;
};

} // namespace ruvo
