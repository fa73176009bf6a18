// A replay ended while the engine is still making the stream for its next image: what that stream is made from
// stays until the engine's call is over, and the ring it plays in place is given back only then.
#include "Replay.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using ruvo::BytesPerSecond;
using ruvo::SegmentRing;

// Holds the engine's line until opened: a call made meanwhile waits behind it, as behind a slow server.
class Gate {
public:
    void wait()
    {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }
    void open()
    {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

TEST(ReplayStop, WhatTheNextStreamIsMadeFromOutlivesAStopWhileItIsMade)
{
    SegmentRing ring;
    ring.setLength(4);
    ring.seed();
    const std::vector<char> audio(BytesPerSecond * 7 / 2, 1);
    ring.append(audio.data(), audio.size());

    ruvo::ServerCalls calls("ruvo-engine");
    QObject context;
    Gate gate;
    calls.call(&context, [&gate] { gate.wait(); }, [] {});
    {
        ruvo::Replay replay(calls);
        // Half a second into the oldest segment: the first image is a piece of the excerpt's own.
        const SegmentRing::Stretch part{ring.held().from + BytesPerSecond / 2, ring.held().to};
        replay.start(std::make_shared<ruvo::ReplayExcerpt>(ring.lend(), part), 100);
        replay.stop(); // Esc, while the engine is still to make the first stream
        EXPECT_FALSE(replay.running());
        ring.setLength(1);
        EXPECT_TRUE(ring.lent()) << "the replay gave the ring back while the engine still reads from it";
        EXPECT_EQ(ring.segmentCount(), ruvo::segmentsFor(4));
        gate.open(); // the engine reads the image now (AddressSanitizer: from freed memory, were it freed)
        EXPECT_TRUE(QTest::qWaitFor([&] { return !ring.lent(); }, 20000)) << "the ring was never given back";
    }
    EXPECT_EQ(ring.segmentCount(), 2) << "the shorter length waited for was not carried out";
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
