// Turning a job's options into selection data: the wanted extensions and the
// date folders.
#ifndef FTPMAN_COLLECT_SELECTION_H
#define FTPMAN_COLLECT_SELECTION_H

#include <cstdint>
#include <vector>

#include "platform/types.h"

// Upper-case extensions without their dot; empty means every file is taken.
typedef std::vector<WString> ExtensionList;

// The two flag bytes of DownloadOptions::optionFlags.
inline bool UseTodayFolder(const DownloadOptions& options) {
    return (options.optionFlags & 0xFF) != 0;
}
inline bool FilterByType(const DownloadOptions& options) {
    return (options.optionFlags & 0xFF00) != 0;
}

// Appends one extension per known bit of `fileTypeMask`, in bit order.
void BuildExtensionList(std::uint32_t fileTypeMask, ExtensionList& extensionList);

// Chooses the date picture from the locale's short date order: "yyyyMMdd",
// "MMddyyyy" or "ddMMyyyy", without the "d"s when the day is not wanted.
// False, with an empty picture, when the locale names no year, month or day.
bool GetDateFolderPattern(WString& picture, bool dayWanted);

// Today's local date in `picture`; empty on failure.
WString FormatTodayFolder(const WString& picture);

// The local date of the UTC time `lastWrite` in `picture`; empty on failure.
WString FormatFileDateFolder(const WString& picture, const FILETIME& lastWrite);

#endif
