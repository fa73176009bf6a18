// A limit on the size of the files the test process writes: a disk that fills at a chosen byte, without root.
#pragma once

#include <csignal>

#include <sys/resource.h>

namespace ruvo::test {

// The process may write no file beyond `bytes` while this lives; a write that
// would goes short or fails with EFBIG, as on a disk that is full there.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = before_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, handler_);
    }

private:
    rlimit before_{};
    void (*handler_)(int) = nullptr; // SIGXFSZ's before
};

} // namespace ruvo::test
