#include "qel_common/params/PluginReaderWriterLock.h"

#include <cerrno>
#include <system_error>

bool PluginReaderWriterLock::isHeldExclusivelyByCurrentThread() const noexcept
{
    return exclusiveOwner.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

void PluginReaderWriterLock::throwIfHeldExclusivelyByCurrentThread() const
{
    if (isHeldExclusivelyByCurrentThread())
        throw std::system_error(EDEADLK, std::generic_category(), "reader-writer lock already held by this thread");
}

void PluginReaderWriterLock::lock()
{
    throwIfHeldExclusivelyByCurrentThread();
    mutex.lock();
    exclusiveOwner.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

bool PluginReaderWriterLock::try_lock()
{
    throwIfHeldExclusivelyByCurrentThread();
    if (!mutex.try_lock())
        return false;
    exclusiveOwner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return true;
}

void PluginReaderWriterLock::unlock()
{
    exclusiveOwner.store(std::thread::id(), std::memory_order_relaxed);
    mutex.unlock();
}

void PluginReaderWriterLock::lock_shared()
{
    throwIfHeldExclusivelyByCurrentThread();
    mutex.lock_shared();
}

bool PluginReaderWriterLock::try_lock_shared()
{
    throwIfHeldExclusivelyByCurrentThread();
    return mutex.try_lock_shared();
}

void PluginReaderWriterLock::unlock_shared()
{
    mutex.unlock_shared();
}
