#pragma once

#include <future>
#include <mutex>
#include <thread>

// Holds a mutex on a thread of its own from construction until stop() or destruction, as a
// block in progress or a preparation would: the constructor returns once the lock is taken.
template <typename Mutex>
class LockHolder
{
public:
    explicit LockHolder(Mutex& m)
        : thread([this, &m] {
              std::lock_guard lock(m);
              held.set_value();
              release.get_future().wait();
          })
    {
        held.get_future().wait();
    }
    ~LockHolder()
    {
        if (thread.joinable())
            stop();
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // Releases the lock and waits for the holding thread to end.
    void stop()
    {
        release.set_value();
        thread.join();
    }

private:
    std::promise<void> held, release;
    std::thread thread;
};
