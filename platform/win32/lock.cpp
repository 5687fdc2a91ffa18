/*
 * Wraps a critical section: its owning thread may enter again, and each Enter or successful
 * TryEnter needs its own Leave.
 */
#include "platform/lock.h"

namespace platform {

Lock::Lock() noexcept { InitializeCriticalSection(&section_); }
Lock::~Lock() { DeleteCriticalSection(&section_); }
void Lock::Enter() noexcept { EnterCriticalSection(&section_); }
bool Lock::TryEnter() noexcept { return TryEnterCriticalSection(&section_) != FALSE; }
void Lock::Leave() noexcept { LeaveCriticalSection(&section_); }

}  // namespace platform
