#pragma once

#include <cstdlib>
#include <new>

// Counts the global operator new calls of the calling thread while a ScopedAllocationCount lives,
// and makes them fail while a ScopedAllocationFailure lives.
// Include this header in exactly ONE source file of a test executable: it defines that
// executable's replacement of the global operator new and delete (plain malloc and free). A
// header rather than a file of the support library, so that no other test executable picks the
// replacement up while resolving operator new.
namespace allocationcounter
{
inline thread_local bool counting = false;
inline thread_local long allocations = 0;
inline thread_local bool failing = false;
} // namespace allocationcounter

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-declarations"
#ifdef __clang__
// Clang's name for it (and the sized forms, which its headers leave undeclared by default).
#pragma clang diagnostic ignored "-Wmissing-prototypes"
#endif
// GCC 12 pairs an inlined `new` with the std::free below and warns of a mismatch it cannot
// have: both sides of the pair are these replacements.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size)
{
    if (allocationcounter::counting)
        ++allocationcounter::allocations;
    if (allocationcounter::failing)
        throw std::bad_alloc();
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return ::operator new(size);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
#pragma GCC diagnostic pop

class ScopedAllocationCount
{
public:
    ScopedAllocationCount() noexcept
    {
        allocationcounter::allocations = 0;
        allocationcounter::counting = true;
    }
    ~ScopedAllocationCount() { allocationcounter::counting = false; }
    ScopedAllocationCount(const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator=(const ScopedAllocationCount&) = delete;

    // Allocations of this thread since the last construction.
    static long count() noexcept { return allocationcounter::allocations; }
};

// Every operator new of the calling thread throws std::bad_alloc while an instance lives.
class ScopedAllocationFailure
{
public:
    ScopedAllocationFailure() noexcept { allocationcounter::failing = true; }
    ~ScopedAllocationFailure() { allocationcounter::failing = false; }
    ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
    ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;
};
