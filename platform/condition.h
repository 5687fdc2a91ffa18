// A condition to wait on under a Lock, with a time limit.
#ifndef FTPMAN_PLATFORM_CONDITION_H
#define FTPMAN_PLATFORM_CONDITION_H

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "platform/lock.h"

namespace platform {

class Condition {
public:
    Condition() noexcept;
    ~Condition();
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    // Leaves `lock`, which the caller holds, until woken or until
    // `milliseconds` have passed, and enters it again. It may also return
    // early without a wake: callers look again at what they wait for.
    void Wait(Lock& lock, std::uint32_t milliseconds) noexcept;
    // Wakes every thread waiting on it, or one of them.
    void WakeAll() noexcept;
    void WakeOne() noexcept;

private:
#ifdef _WIN32
    CONDITION_VARIABLE condition_;
#else
    pthread_cond_t condition_;
#endif
};

}  // namespace platform

#endif
