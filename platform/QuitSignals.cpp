// The signals that ask a program to end, turned into a Qt signal through a socket pair: a signal handler may
// only write a byte, and the event loop reads it.
#include "QuitSignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace ruvo {

namespace {

constexpr std::array Handled{SIGTERM, SIGINT, SIGHUP};
// [0] written by the handler, [1] read by the notifier.
int pair[2] = {-1, -1};

void onSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    // Full after many unread signals: one pending byte says all there is to say.
    [[maybe_unused]] const auto written = ::write(pair[0], &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(QObject *parent) : QObject(parent)
{
    // Without the pair the signals end the process as they always do.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0)
        return;
    notifier_ = new QSocketNotifier(pair[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        std::array<char, 64> bytes;
        while (::read(pair[1], bytes.data(), bytes.size()) > 0) {
        }
        emit received();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : Handled)
        ::sigaction(number, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    if (!notifier_)
        return;
    for (const int number : Handled)
        ::signal(number, SIG_DFL);
    delete notifier_;
    for (int &end : pair) {
        ::close(end);
        end = -1;
    }
}

} // namespace ruvo
