// The real window against a sound server: feeding it a signal and listening to what it plays.
#pragma once

#include "Main.h"
#include "Process.h"
#include "Signal.h"
#include "WaveHeader.h"
#include "WindowTest.h"

#include <QTest>

#include <functional>
#include <memory>
#include <string>

namespace ruvo::test {

inline constexpr std::size_t rate = 44100;

// The audio the ring holds in replay order, headers left out. A sound server
// may open a capture with silence of its own (PipeWire gives one graph cycle
// of it), and a player may start late: the ring, not the input, is what a
// replay or a save must reproduce.
inline Samples ringAudio(const TMainForm *form)
{
    Samples audio;
    for (const int32_t index : form->Session->ring().replayOrder()) {
        const auto image = form->Session->ring().handOut(index).subspan(ruvo::WaveHeaderSize);
        const auto *samples = reinterpret_cast<const std::int16_t *>(image.data());
        audio.insert(audio.end(), samples, samples + image.size() / 2);
    }
    // Of the segments, the newest length: from the right sample of the oldest.
    const auto kept = std::size_t(form->Session->ring().length()) * std::size_t(ruvo::SampleRate) * ruvo::Channels;
    if (audio.size() > kept)
        audio.erase(audio.begin(), audio.end() - std::ptrdiff_t(kept));
    return audio;
}

class AudioWindowTest : public WindowTest {
protected:
    std::string path(const char *name) const { return dir_.filePath(QString::fromLatin1(name)).toStdString(); }

    // Plays `signal` into the sink whose monitor is the default source, from now on.
    std::unique_ptr<BackgroundProcess> feed(const Samples &signal, const char *name = "in.raw")
    {
        writeRawFile(path(name), signal);
        auto player = std::make_unique<BackgroundProcess>(
            "exec pacat --playback --device=live --format=s16le --rate=44100 --channels=2 " + path(name)
            + " 2>/dev/null"); // it has its say when a server dies under it
        QTest::qWait(300); // the player's stream is up and feeding
        return player;
    }

    // What reaches the default sink while `action` runs.
    Samples recordOutput(const std::function<void()> &action)
    {
        const std::string file = path("out.raw");
        BackgroundProcess recorder("exec parec --device=out.monitor --format=s16le --rate=44100 --channels=2 "
                                   "--latency-msec=20 > " + file);
        QTest::qWait(300);
        action();
        QTest::qWait(500);
        recorder.stop();
        return readRawFile(file);
    }
};

} // namespace ruvo::test
