/*
 * Keeps one error code per thread, zero at first, so threads never overwrite each other's.
 */
#include "platform/posix/last_error.h"

#include "platform/internet.h"

namespace platform {
namespace {

thread_local DWORD lastError = 0;

}  // namespace

void SetLastError(DWORD error) { lastError = error; }

DWORD GetLastError() { return lastError; }

}  // namespace platform
