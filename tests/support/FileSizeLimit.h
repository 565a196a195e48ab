#pragma once

#include <juce_core/juce_core.h>

#include <csignal>

#include <sys/resource.h>

namespace testsupport
{
// A full disk without a small disk: no file of this process may grow past `bytes`. SIGXFSZ is
// ignored, so a write past the limit fails (EFBIG) as one on a full disk does (ENOSPC), after a
// short write of what still fits.
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit(juce::int64 bytes)
    {
        getrlimit(RLIMIT_FSIZE, &previous);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(bytes), previous.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }

private:
    rlimit previous{};
    void (*previousHandler)(int) = SIG_DFL;
};
} // namespace testsupport
