#include "platform/condition.h"

#include <time.h>

namespace platform {

// Deadlines run on the monotonic clock, so a change of the wall clock
// neither ends a wait early nor stretches it.
Condition::Condition() noexcept {
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&condition_, &attributes);
    pthread_condattr_destroy(&attributes);
}

Condition::~Condition() { pthread_cond_destroy(&condition_); }

void Condition::Wait(Lock& lock, std::uint32_t milliseconds) noexcept {
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += long(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    pthread_cond_timedwait(&condition_, &lock.mutex_, &deadline);
}

void Condition::WakeAll() noexcept { pthread_cond_broadcast(&condition_); }
void Condition::WakeOne() noexcept { pthread_cond_signal(&condition_); }

}  // namespace platform
