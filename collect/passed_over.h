// The files a walk leaves out of the download list for the ledger or the
// settling, and how it tells of them.
#ifndef FTPMAN_COLLECT_PASSED_OVER_H
#define FTPMAN_COLLECT_PASSED_OVER_H

#include <cstdint>

#include "collect/ledger.h"
#include "platform/types.h"

// Told, on the walk's thread, of each file left out: FileEventInLedger or
// FileEventWaiting.
class PassedOver {
public:
    virtual void Tell(std::uint32_t kind, const WString& remotePath, std::uint64_t bytes) = 0;

protected:
    ~PassedOver() = default;
};

// A job's settling: a file is taken once two listings `ticks` apart showed
// it the same, or once its time, listed to the second, lies that far back.
struct Settling {
    std::uint64_t ticks = 0;  // 0: no settling
    // The first of the two listings: it only notes the files not yet settled.
    bool probing = false;
    FingerprintSet unsettled;  // what the first listing showed of them
};

#endif
