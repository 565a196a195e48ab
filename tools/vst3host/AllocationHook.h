#pragma once

// Counts heap allocations (malloc, calloc, realloc and the aligned forms, which operator new and
// JUCE's HeapBlock end in) made on threads that switched counting on. The tool replaces the C
// allocator's entry points with forwarders to glibc's own, so allocations made inside a loaded
// plug-in count too: its calls bind to the executable's definitions. Sanitizer builds bring their
// own allocator; there the hook is left out and available() answers false.
namespace allocationhook
{
bool available() noexcept;
// Switches counting on or off for the calling thread.
void countOnThisThread(bool on) noexcept;
// Allocations counted on every thread since the start of the process.
long long counted() noexcept;
} // namespace allocationhook
