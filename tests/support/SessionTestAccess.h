// What tests and benchmarks reach inside the session: its ring, to feed it as capture would, without a server's capture.
#pragma once

#include "Session.h"

namespace ruvo {

struct SessionTestAccess {
    static SegmentRing &ring(Session &session) { return session.ring_; }
    // The segment timer, to hold off the window's own look at capture.
    static QTimer &segmentTimer(Session &session) { return *session.timer_; }
};

} // namespace ruvo
