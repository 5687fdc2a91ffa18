/*
 * Wraps one pthread mutex with default attributes for the object's lifetime; TryEnter returns
 * false on failure rather than waiting.
 */
#include "platform/lock.h"

namespace platform {

Lock::Lock() noexcept { pthread_mutex_init(&mutex_, nullptr); }
Lock::~Lock() { pthread_mutex_destroy(&mutex_); }
void Lock::Enter() noexcept { pthread_mutex_lock(&mutex_); }
bool Lock::TryEnter() noexcept { return pthread_mutex_trylock(&mutex_) == 0; }
void Lock::Leave() noexcept { pthread_mutex_unlock(&mutex_); }

}  // namespace platform
