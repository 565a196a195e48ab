#pragma once

#include <atomic>
#include <shared_mutex>
#include <thread>

// A reader-writer lock that reports the one deadlock it can see: a thread that already holds it
// exclusively and asks for it again (shared or exclusive) gets std::system_error with EDEADLK
// instead of hanging. A thread that holds it shared and asks for it exclusively still deadlocks;
// callers must not do that (listener hooks never add or remove listeners).
//
// Meets the Lockable and SharedLockable requirements, so std::unique_lock and std::shared_lock work.
class PluginReaderWriterLock
{
public:
    PluginReaderWriterLock() = default;
    PluginReaderWriterLock(const PluginReaderWriterLock&) = delete;
    PluginReaderWriterLock& operator=(const PluginReaderWriterLock&) = delete;

    void lock();
    [[nodiscard]] bool try_lock();
    void unlock();

    void lock_shared();
    [[nodiscard]] bool try_lock_shared();
    void unlock_shared();

    // True when the calling thread holds the lock exclusively.
    bool isHeldExclusivelyByCurrentThread() const noexcept;

private:
    void throwIfHeldExclusivelyByCurrentThread() const;

    std::shared_mutex mutex;
    // The exclusive owner, or a default id. Only the owner writes its own id, so a thread reads
    // its own id here exactly while it holds the lock; relaxed order is enough for that test.
    std::atomic<std::thread::id> exclusiveOwner{};
};
