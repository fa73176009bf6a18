// Sound-server calls made off the UI thread, one after another, their answers delivered back to it.
#include "ServerCalls.h"

#include <QCoreApplication>

namespace ruvo {

ServerCalls::ServerCalls(const char *name) : worker_(new QObject)
{
    thread_.setObjectName(QString::fromLatin1(name));
    worker_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
}

ServerCalls::~ServerCalls()
{
    finish();
}

void ServerCalls::finish()
{
    if (finished_)
        return;
    finished_ = true;
    // Behind the calls made so far, so that each is carried out (a line is unmuted at the end too).
    post([thread = &thread_] { thread->quit(); });
    thread_.wait();
}

void ServerCalls::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(worker_, std::move(work), Qt::QueuedConnection);
}

void ServerCalls::answer(std::function<void()> done)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(done), Qt::QueuedConnection);
}

} // namespace ruvo
