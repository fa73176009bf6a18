// Waiting for the sound server without freezing the window.
#include "WhilePainting.h"

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ruvo {

namespace {
using namespace std::chrono_literals;
// A server that runs answers well within this: no event is handled for it.
constexpr auto PromptAnswer = 20ms;
// How often a longer wait looks whether the work is done.
constexpr auto LookInterval = 10ms;
} // namespace

void runWhilePainting(const std::function<void()> &work)
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread thread([&] {
        work();
        const std::lock_guard lock(mutex);
        done = true;
        finished.notify_all();
    });
    const auto isDone = [&] {
        const std::lock_guard lock(mutex);
        return done;
    };
    {
        std::unique_lock lock(mutex);
        finished.wait_for(lock, PromptAnswer, [&] { return done; });
    }
    if (!isDone()) {
        QEventLoop loop;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, &loop, [&] {
            if (isDone())
                loop.quit();
        });
        look.start(LookInterval);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    thread.join();
}

} // namespace ruvo
