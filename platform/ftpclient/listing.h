// A server's listing turned into the find records the caller receives.
#ifndef FTPMAN_PLATFORM_FTPCLIENT_LISTING_H
#define FTPMAN_PLATFORM_FTPCLIENT_LISTING_H

#include <string_view>
#include <vector>

#include "platform/types.h"

namespace ftp {

// One record per usable line of `listing` (MLSD when `machineReadable`,
// else LIST), in the order listed. Times are local file times: a LIST time
// as it stands, an MLSD time (UTC) shifted by the offset in force now.
// Names that do not fit a record are skipped, never cut. May throw
// std::bad_alloc.
std::vector<WIN32_FIND_DATAW> RecordsFromListing(std::string_view listing, bool machineReadable);

}  // namespace ftp

#endif
