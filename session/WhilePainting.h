// Waiting for the sound server without freezing the window.
#pragma once

#include <functional>

namespace ruvo {

// Runs `work` on a thread of its own and returns when it is done. Meanwhile
// this thread goes on painting and handling everything but user input, which
// waits until afterwards, as it does during a replay.
void runWhilePainting(const std::function<void()> &work);

} // namespace ruvo
