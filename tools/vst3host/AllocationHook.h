#pragma once

// Counts heap allocations (malloc, calloc, realloc and the aligned forms, which operator new and
// JUCE's HeapBlock end in) made on threads that switched counting on. A library the tool links
// ahead of the C library replaces the allocator's entry points with forwarders to glibc's own, so
// allocations made inside a loaded plug-in count too: its calls bind to the first definitions in
// load order. Compiled with a sanitizer, the library leaves them out and available() answers
// false. A sanitizer runtime preloaded into an uninstrumented tool comes before the library, so
// its allocator serves everything and nothing is counted.
namespace allocationhook
{
bool available() noexcept;
// Switches counting on or off for the calling thread.
void countOnThisThread(bool on) noexcept;
// Allocations counted on every thread since the start of the process.
long long counted() noexcept;
} // namespace allocationhook
