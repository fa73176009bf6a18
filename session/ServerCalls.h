// Sound-server calls made off the UI thread, one after another, their answers delivered back to it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QThread>

#include <functional>
#include <type_traits>
#include <utility>

namespace ruvo {

// A thread of its own that carries out calls in the order they are made.
// Every call it runs is bounded in time by the layer below (the engine's and
// the mixer's time-outs), so an answer always comes; the UI thread never
// waits for one.
class ServerCalls {
public:
    explicit ServerCalls(const char *name);
    ~ServerCalls(); // finishes
    // Carries out the calls made so far, then ends the thread; answers no more.
    void finish();
    ServerCalls(const ServerCalls &) = delete;
    ServerCalls &operator=(const ServerCalls &) = delete;

    // Runs `work` on the thread; then `done` with its result on `context`'s
    // thread, unless `context` has gone meanwhile.
    template <class Work, class Done>
    void call(QObject *context, Work work, Done done)
    {
        // The answer goes through the application object, which outlives
        // every caller: whether `context` is still there is asked on its own thread.
        post([context = QPointer<QObject>(context), work = std::move(work), done = std::move(done)]() mutable {
            if constexpr (std::is_void_v<std::invoke_result_t<Work &>>) {
                work();
                answer([context, done = std::move(done)]() mutable {
                    if (context)
                        done();
                });
            } else {
                answer([context, done = std::move(done), result = work()]() mutable {
                    if (context)
                        done(std::move(result));
                });
            }
        });
    }

private:
    void post(std::function<void()> work);
    static void answer(std::function<void()> done);

    QThread thread_;
    QObject *worker_;
    bool finished_ = false;
};

} // namespace ruvo
