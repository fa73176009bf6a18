// Counts heap allocations made with new, by every thread or by one thread only.
#pragma once

#include <sys/types.h>

namespace ruvo::bench {

// Allocations counted since the start, or since the last countOnlyThread().
long countedAllocations();
// From now on counts only those made by the thread with this id, from zero.
void countOnlyThread(pid_t thread);

} // namespace ruvo::bench
