// Counts heap allocations made with new, by every thread or by one thread only.
#include "AllocationCount.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<pid_t> countedThread{0}; // 0: every thread
std::atomic<long> allocations{0};

pid_t currentThread()
{
    thread_local const pid_t id = gettid();
    return id;
}

} // namespace

namespace ruvo::bench {

long countedAllocations()
{
    return allocations.load(std::memory_order_relaxed);
}

void countOnlyThread(pid_t thread)
{
    countedThread = thread;
    allocations = 0;
}

} // namespace ruvo::bench

// Every heap allocation made with new passes here.
void *operator new(std::size_t size)
{
    const pid_t only = countedThread.load(std::memory_order_relaxed);
    if (only == 0 || currentThread() == only)
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t size) { return operator new(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
