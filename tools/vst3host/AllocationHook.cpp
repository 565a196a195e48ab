/*
 * Puts counting forwarders in front of the allocator: each allocating entry point calls note() and
 * then passes the request to glibc. note() adds to one process-wide total only while the calling
 * thread has its own flag set, so a caller switches the flag on, runs the code to measure,
 * switches it off and compares two readings of counted(). Built with a sanitizer, the forwarders
 * are left out and the total stays 0.
 */
#include "AllocationHook.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace
{
// Constant-initialised too, so allocations made before any constructor has run find it ready.
std::atomic<long long> allocations{0};
// Constant-initialised, in the static TLS block (the library is loaded with the tool, never
// later): reading it never allocates.
[[gnu::tls_model("initial-exec")]] thread_local bool countingThisThread = false;

} // namespace

// GCC names its sanitizers with these macros; clang (whose ThreadSanitizer defines none of them)
// answers __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QEL_HOOK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QEL_HOOK_SANITIZED 1
#endif
#endif

#ifdef QEL_HOOK_SANITIZED

bool allocationhook::available() noexcept
{
    return false;
}

#else

namespace
{
inline void note() noexcept
{
    // Relaxed order is enough: the total orders no other memory, and each addition is still
    // atomic.
    if (countingThisThread)
        allocations.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

// glibc's allocator under its internal names (exported by glibc for exactly this use).
extern "C"
{
    // Calling these names instead of malloc and its kin keeps a forwarder from calling itself
    // without end.
    void* __libc_malloc(std::size_t size);
    void* __libc_calloc(std::size_t count, std::size_t size);
    void* __libc_realloc(void* pointer, std::size_t size);
    void* __libc_memalign(std::size_t alignment, std::size_t size);
    void __libc_free(void* pointer);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-declarations"
#ifdef __clang__
#pragma clang diagnostic ignored "-Wmissing-prototypes"
#endif
extern "C"
{
    void* malloc(std::size_t size)
    {
        note();
        return __libc_malloc(size);
    }

    void* calloc(std::size_t count, std::size_t size)
    {
        note();
        return __libc_calloc(count, size);
    }

    void* realloc(void* pointer, std::size_t size)
    {
        note();
        return __libc_realloc(pointer, size);
    }

    void free(void* pointer)
    {
        __libc_free(pointer);
    }

    void* memalign(std::size_t alignment, std::size_t size)
    {
        note();
        return __libc_memalign(alignment, size);
    }

    void* aligned_alloc(std::size_t alignment, std::size_t size)
    {
        note();
        return __libc_memalign(alignment, size);
    }

    int posix_memalign(void** result, std::size_t alignment, std::size_t size)
    {
        note();
        // A power of two shares no bit with the number below it: 16 & 15 is 0, while 24 & 23 is 16
        // and gives EINVAL.
        if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        void* pointer = __libc_memalign(alignment, size);
        if (pointer == nullptr)
            return ENOMEM;
        *result = pointer;
        return 0;
    }
}
#pragma GCC diagnostic pop

bool allocationhook::available() noexcept
{
    return true;
}

#endif

void allocationhook::countOnThisThread(bool on) noexcept
{
    countingThisThread = on;
}

long long allocationhook::counted() noexcept
{
    return allocations.load(std::memory_order_relaxed);
}
