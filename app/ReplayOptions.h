// What a listener sets about recording and replay, and how Ruvo.ini keeps it.
#pragma once

#include "IniFile.h"
#include "SegmentRing.h"

#include <QStringView>

#include <cstdint>

namespace ruvo {

struct ReplayOptions {
    // Recording starts with Ruvo and again after each replay.
    bool keepRecording = false;
    // Seconds the ring keeps, MinLength..MaxLength.
    int32_t length = SegmentCount;

    // Values outside their range read as the default.
    void read(const IniFile &ini, QStringView section);
    // Writes only what differs from the default, removing the rest, so that
    // a file of defaults holds no line of these.
    void write(IniFile &ini, QStringView section) const;
};

} // namespace ruvo
