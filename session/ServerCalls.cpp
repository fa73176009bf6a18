// Sound-server calls made off the UI thread, one after another, their answers delivered back to it.
#include "ServerCalls.h"

namespace ruvo {

void CallQueue::push(std::function<void()> call)
{
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    QMetaObject::invokeMethod(this, "runQueued", Qt::QueuedConnection);
}

void CallQueue::runQueued()
{
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard lock(mutex_);
            if (calls_.empty())
                return;
            next = std::move(calls_.front());
            calls_.pop_front();
        }
        next();
    }
}

ServerCalls::ServerCalls(const char *name) : worker_(new CallQueue)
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
    worker_->push([thread = &thread_] { thread->quit(); });
    thread_.wait();
}

} // namespace ruvo
