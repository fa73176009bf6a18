// What a listener sets about recording and replay, and how Ruvo.ini keeps it.
#pragma once

#include "AudioFormat.h"
#include "IniFile.h"

#include <QStringView>

#include <cstdint>

namespace ruvo {

// The replay speeds offered, in percent; at 100 the ring plays as it is.
inline constexpr int32_t ReplaySpeeds[] = {100, 90, 75, 50};

struct ReplayOptions {
    // Recording starts with Ruvo and again after each replay.
    bool keepRecording = false;
    // Seconds the ring keeps, MinLength..MaxLength.
    int32_t length = SegmentCount;
    // Percent, one of ReplaySpeeds; below 100 the pitch stays.
    int32_t speed = 100;

    // Values outside their range (a speed not offered) read as the default.
    void read(const IniFile &ini, QStringView section);
    // Writes only what differs from the default, removing the rest, so that
    // a file of defaults holds no line of these.
    void write(IniFile &ini, QStringView section) const;
};

} // namespace ruvo
