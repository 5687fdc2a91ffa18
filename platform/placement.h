// Putting a fetched file at its local path.
#ifndef FTPMAN_PLATFORM_PLACEMENT_H
#define FTPMAN_PLATFORM_PLACEMENT_H

#include "platform/staging.h"
#include "platform/types.h"

namespace platform {

// How a placing ended: placed; the existing file kept, as the answer to the
// question said; not placed, for the reason given; or an existing file kept
// because nobody could be asked.
enum class PlaceOutcome { Placed, Declined, Failed, KeptUnasked };

// Puts the staged file `from` at `to` as the shell's copy does: missing
// folders made silently, the last-write time kept, the file at `to` complete
// or not there at all. An existing file is replaced without asking only when
// `noConfirmation` is set; otherwise only after `window` said yes. Errors are
// shown through `window`, under the job's `message` number, and, for Failed,
// given in `*failure` too. A job's result code never depends on the outcome.
// The Windows build's shell always finds someone to ask.
PlaceOutcome PlaceFile(HWND window, UINT message, StagedFile& from, const WString& to,
                       bool noConfirmation, WString* failure);

}  // namespace platform

#endif
