// The audio library with no sound server reachable: it fails promptly and
// every call stays harmless.
#include "Bass.h"
#include "Signal.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(NoServer, EveryCallFailsCleanlyAndPromptly)
{
    ::setenv("PULSE_SERVER", "unix:/nonexistent/ruvo-test/native", 1);
    EXPECT_EQ(BASS_Init(1, 44100, 0, nullptr, nullptr), FALSE);
    EXPECT_NE(BASS_RecordInit(0), FALSE); // nothing to reach yet
    // A recording waits for a server to answer, as one whose server went away does.
    const HRECORD recording
        = BASS_RecordStart(44100, 2, 0, [](HRECORD, const void *, DWORD, DWORD) -> BOOL { return TRUE; }, 0);
    EXPECT_NE(recording, 0u);
    EXPECT_EQ(BASS_ChannelIsActive(recording), BASS_ACTIVE_STALLED);
    EXPECT_NE(BASS_ChannelStop(recording), FALSE);
    EXPECT_EQ(BASS_ChannelIsActive(recording), BASS_ACTIVE_STOPPED);
    const auto image = ruvo::test::makeWaveImage(ruvo::test::makeSignal(100, 1));
    const HSTREAM stream = BASS_StreamCreateFile(TRUE, image.data(), 0, image.size(), 0);
    EXPECT_EQ(stream, 0u);
    EXPECT_EQ(BASS_ChannelPlay(stream, TRUE), FALSE);
    EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_STOPPED);
    EXPECT_EQ(BASS_GetCPU(), 0.0f);
    BASS_StreamFree(stream);
    BASS_Stop();
    BASS_RecordFree();
    BASS_Free(); // a hang anywhere above trips the test's time-out
}
