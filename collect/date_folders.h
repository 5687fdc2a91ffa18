// The local folders named for dates: today's, and a file's last-write day or
// month, in a picture chosen from the locale's date order.
#ifndef FTPMAN_COLLECT_DATE_FOLDERS_H
#define FTPMAN_COLLECT_DATE_FOLDERS_H

#include "platform/types.h"

// Chooses the date picture from the locale's short date order: "yyyyMMdd",
// "MMddyyyy" or "ddMMyyyy", without the "d"s when the day is not wanted.
// False, with an empty picture, when the locale names no year, month or day.
bool GetDateFolderPattern(WString& picture, bool dayWanted);

// Today's local date in `picture`; empty on failure.
WString FormatTodayFolder(const WString& picture);

// The local date of the UTC time `lastWrite` in `picture`; empty on failure.
WString FormatFileDateFolder(const WString& picture, const FILETIME& lastWrite);

#endif
