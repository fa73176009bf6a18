// Sound-server calls made off the UI thread, one after another, their answers delivered back to it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QThread>

#include <deque>
#include <functional>
#include <mutex>
#include <type_traits>
#include <utility>

namespace ruvo {

// Functions handed to the thread this lives on, run there in the order they came. Each is handed over under a
// lock of its own, not inside a queued functor, whose hand-over is ordered by locks inside Qt that the thread
// checker cannot see.
class CallQueue : public QObject {
    Q_OBJECT

public:
    // From any thread.
    void push(std::function<void()> call);

private:
    Q_INVOKABLE void runQueued();

    std::mutex mutex_;
    std::deque<std::function<void()>> calls_;
};

// A thread of its own that carries out calls in the order they are made.
// Every call it runs is bounded in time by the layer below (the engine's and
// the mixer's time-outs), so an answer always comes; the UI thread never
// waits for one.
class ServerCalls {
public:
    // On the UI thread, where the answers are delivered.
    explicit ServerCalls(const char *name);
    ~ServerCalls(); // finishes
    // Carries out the calls made so far, then ends the thread; answers no more.
    void finish();
    ServerCalls(const ServerCalls &) = delete;
    ServerCalls &operator=(const ServerCalls &) = delete;

    // Runs `work` on the thread; then `done` with its result on the UI
    // thread, unless `context` has gone meanwhile.
    template <class Work, class Done>
    void call(QObject *context, Work work, Done done)
    {
        // Whether `context` is still there is asked on its own thread.
        worker_->push([this, context = QPointer<QObject>(context), work = std::move(work), done = std::move(done)]() mutable {
            if constexpr (std::is_void_v<std::invoke_result_t<Work &>>) {
                work();
                answers_.push([context, done = std::move(done)]() mutable {
                    if (context)
                        done();
                });
            } else {
                answers_.push([context, done = std::move(done), result = work()]() mutable {
                    if (context)
                        done(std::move(result));
                });
            }
        });
    }

private:
    QThread thread_;
    CallQueue *worker_; // on the thread
    CallQueue answers_; // on the UI thread
    bool finished_ = false;
};

} // namespace ruvo
