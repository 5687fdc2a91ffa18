// The time a fetched file is stamped with, where the listing showed it only
// to the minute or the day and the server gave it exactly beside the transfer.
#ifndef FTPMAN_DOWNLOAD_LISTED_TIME_H
#define FTPMAN_DOWNLOAD_LISTED_TIME_H

#include "platform/types.h"

// `exact` (UTC, as MDTM gives it) moved into the listing's own frame, or
// `listed` where the two disagree. A listing shows the server's local time,
// read here as ours; MDTM shows UTC. The server's zone is learnt from the
// two (a whole number of quarter hours, at most 14 hours) where the listing
// shows the minute; where it shows the day only, the zones are taken to be
// the same. The result always lies within the minute or the day the listing
// shows, so that the "newer" rule, which compares at that precision, judges
// a copy stamped so as it judges one stamped with the listed time.
FILETIME RefinedListedTime(FILETIME listed, TimePrecision precision, FILETIME exact);

#endif
