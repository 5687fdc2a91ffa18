// The calling thread's last error, as the Windows services keep it.
#ifndef FTPMAN_PLATFORM_POSIX_LAST_ERROR_H
#define FTPMAN_PLATFORM_POSIX_LAST_ERROR_H

#include "platform/types.h"

namespace platform {

void SetLastError(DWORD error);

}  // namespace platform

#endif
