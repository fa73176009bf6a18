// The signals that ask a program to end (SIGTERM from a logout or a service manager, SIGINT from Ctrl+C, SIGHUP
// from a closed terminal), turned into a Qt signal on the event loop, so that ending is an ordinary close.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace ruvo {

// While it lives, SIGTERM, SIGINT and SIGHUP no longer end the process: each
// emits received() on the thread that made the object. Make only one at a time.
class QuitSignals : public QObject {
    Q_OBJECT

public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override; // the signals end the process again

signals:
    void received();

private:
    QSocketNotifier *notifier_ = nullptr;
};

} // namespace ruvo
