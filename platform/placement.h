// Putting a downloaded file at its local path.
#ifndef FTPMAN_PLATFORM_PLACEMENT_H
#define FTPMAN_PLATFORM_PLACEMENT_H

#include "platform/types.h"

namespace platform {

// Copies the file `from` to `to` as the shell does: missing folders made
// silently, the last-write time kept, the file at `to` complete or not there
// at all. An existing file is replaced without asking only when
// `noConfirmation` is set; otherwise only after `window` said yes. Errors are
// shown through `window`, under the job's `message` number. The caller looks
// at no result.
void PlaceFile(HWND window, UINT message, const WString& from, const WString& to,
               bool noConfirmation);

}  // namespace platform

#endif
