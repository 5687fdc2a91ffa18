#include "platform/condition.h"

namespace platform {

Condition::Condition() noexcept { InitializeConditionVariable(&condition_); }

// A condition variable holds nothing to free.
Condition::~Condition() {}

// The caller must hold `lock`; it is released during the sleep and held again on return. Timeouts
// and stray wake-ups look alike, so callers must recheck their condition.
void Condition::Wait(Lock& lock, std::uint32_t milliseconds) noexcept {
    SleepConditionVariableCS(&condition_, &lock.section_, milliseconds);
}

void Condition::WakeAll() noexcept { WakeAllConditionVariable(&condition_); }
void Condition::WakeOne() noexcept { WakeConditionVariable(&condition_); }

}  // namespace platform
