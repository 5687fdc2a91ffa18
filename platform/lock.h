// A mutual-exclusion lock, never taken twice by one thread.
#ifndef FTPMAN_PLATFORM_LOCK_H
#define FTPMAN_PLATFORM_LOCK_H

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace platform {

class Lock {
public:
    Lock() noexcept;
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    void Enter() noexcept;
    // Enters it only when nobody holds it; true when it did.
    bool TryEnter() noexcept;
    void Leave() noexcept;

private:
    friend class Condition;  // waits by leaving and entering it
#ifdef _WIN32
    CRITICAL_SECTION section_;
#else
    pthread_mutex_t mutex_;
#endif
};

// Holds a Lock for the life of a scope.
class LockHolder {
public:
    explicit LockHolder(Lock& lock) noexcept : lock_(lock) { lock_.Enter(); }
    ~LockHolder() { lock_.Leave(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

private:
    Lock& lock_;
};

}  // namespace platform

#endif
