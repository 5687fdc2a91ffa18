/*
 * Wraps a pthread condition variable whose timed waits are unaffected by changes to the wall
 * clock.
 */
#include "platform/condition.h"

#include "platform/posix/monotonic.h"

namespace platform {

// Deadlines run on the monotonic clock.
Condition::Condition() noexcept {
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&condition_, &attributes);
    pthread_condattr_destroy(&attributes);
}

Condition::~Condition() { pthread_cond_destroy(&condition_); }

// The caller must hold `lock`, which is released during the sleep and held again on return.
// Timeout and wake-up look alike, so callers must recheck what they wait for.
void Condition::Wait(Lock& lock, std::uint32_t milliseconds) noexcept {
    const struct timespec deadline = MonotonicDeadline(milliseconds);
    pthread_cond_timedwait(&condition_, &lock.mutex_, &deadline);
}

void Condition::WakeAll() noexcept { pthread_cond_broadcast(&condition_); }
void Condition::WakeOne() noexcept { pthread_cond_signal(&condition_); }

}  // namespace platform
