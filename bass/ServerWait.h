// How Ruvo waits for the sound server, the engine's streams and the mixer's
// calls alike: how long, how it shortens its waits once the server has let
// one run out, and the wait itself on a libpulse threaded main loop.
#pragma once

#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <atomic>
#include <chrono>

namespace ruvo::bass {

class ServerWait {
public:
    // Long enough for a busy server, short enough that nothing seems hung.
    static constexpr std::chrono::milliseconds timeout{1000};
    // Once the server has let a wait run out, waits shrink to a probe for a
    // while (a server that runs again answers in milliseconds), so that a
    // frozen server costs a replay, its mute and its unmute one long wait, not
    // one each.
    static constexpr std::chrono::milliseconds probe{200};
    static constexpr std::chrono::seconds holdOff{2};
    // How often a connection or a capture that the server cut off tries to come back.
    static constexpr std::chrono::milliseconds retry{500};

    // What the next wait for an answer may take: `timeout`, or `probe` within
    // `holdOff` of a wait that ran out. Any thread.
    static std::chrono::microseconds limit()
    {
        return now() < unresponsiveUntil_.load(std::memory_order_relaxed) ? probe : timeout;
    }

    // A wait for an answer ran out: the server counts as hung for `holdOff`,
    // for every connection of the program. Any thread.
    static void noteUnresponsive()
    {
        unresponsiveUntil_.store(now() + std::chrono::duration_cast<Clock::duration>(holdOff).count(),
                                 std::memory_order_relaxed);
    }

    // Waits, with `loop`'s lock held (the loop runs meanwhile), until `done()`
    // or until `within` has passed; returns done(). Not on the loop's own thread.
    template <class Done>
    static bool until(pa_threaded_mainloop *loop, Done done, std::chrono::microseconds within)
    {
        struct Alarm {
            pa_threaded_mainloop *loop;
            bool rang = false;
        } alarm{loop};
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop);
        timeval when{};
        pa_timeval_add(pa_gettimeofday(&when), pa_usec_t(within.count()));
        pa_time_event *timer = api->time_new(
            api, &when,
            [](pa_mainloop_api *, pa_time_event *, const timeval *, void *data) {
                auto *a = static_cast<Alarm *>(data);
                a->rang = true;
                pa_threaded_mainloop_signal(a->loop, 0);
            },
            &alarm);
        while (!done() && !alarm.rang)
            pa_threaded_mainloop_wait(loop);
        api->time_free(timer);
        return done();
    }

private:
    using Clock = std::chrono::steady_clock;
    static Clock::rep now() { return Clock::now().time_since_epoch().count(); }
    static inline std::atomic<Clock::rep> unresponsiveUntil_{0};
};

} // namespace ruvo::bass
