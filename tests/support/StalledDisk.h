// A disk that stops taking writes, as a hung network mount or a dying USB stick does, without FUSE or root:
// the test's write() stands in for the C library's (the program's own calls come here), and while a folder is
// stalled, a write into a file in it waits until the stall ends. Include in one file of a test program only.
#pragma once

#include <climits>
#include <condition_variable>
#include <mutex>
#include <string>

#include <sys/syscall.h>
#include <unistd.h>

namespace ruvo::test {

class StalledDisk {
public:
    // Writes into files in `folder` wait from now on.
    static void stall(const std::string &folder)
    {
        const std::lock_guard lock(mutex());
        stalled() = folder + '/';
    }
    // They go on again, those waiting too.
    static void resume()
    {
        {
            const std::lock_guard lock(mutex());
            stalled().clear();
        }
        resumed().notify_all();
    }
    // How many writes wait now.
    static int waiting()
    {
        const std::lock_guard lock(mutex());
        return waiters();
    }

    static void waitIfStalled(int fd)
    {
        std::unique_lock lock(mutex());
        if (stalled().empty())
            return;
        char link[PATH_MAX];
        const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link);
        if (length <= 0 || std::string(link, std::size_t(length)).rfind(stalled(), 0) != 0)
            return;
        ++waiters();
        resumed().wait(lock, [] { return stalled().empty(); });
        --waiters();
    }

private:
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::condition_variable &resumed()
    {
        static std::condition_variable c;
        return c;
    }
    static std::string &stalled()
    {
        static std::string s;
        return s;
    }
    static int &waiters()
    {
        static int n = 0;
        return n;
    }
};

} // namespace ruvo::test

extern "C" ssize_t write(int fd, const void *data, size_t count)
{
    ruvo::test::StalledDisk::waitIfStalled(fd);
    return ::syscall(SYS_write, fd, data, count);
}
