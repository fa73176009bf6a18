// Waiting for the sound server without freezing the window.
#include "WhilePainting.h"

#include <QEventLoop>
#include <QThread>

#include <memory>

namespace ruvo {

void runWhilePainting(const std::function<void()> &work)
{
    QEventLoop loop;
    const std::unique_ptr<QThread> thread(QThread::create(work));
    // Queued: the quit reaches the loop even when the work ends before it runs.
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    thread->wait();
}

} // namespace ruvo
