// Turning a job's options into selection data: the option flags and the
// wanted extensions.
#ifndef FTPMAN_COLLECT_SELECTION_H
#define FTPMAN_COLLECT_SELECTION_H

#include <cstdint>
#include <vector>

#include "platform/types.h"

// Upper-case extensions without their dot; empty means every file is taken.
typedef std::vector<WString> ExtensionList;

// The flag bytes of DownloadOptions::optionFlags.
inline bool UseTodayFolder(const DownloadOptions& options) {
    return (options.optionFlags & 0xFF) != 0;
}
inline bool FilterByType(const DownloadOptions& options) {
    return (options.optionFlags & 0xFF00) != 0;
}
// How many connections a job may use, its first one included: 1 to 8.
constexpr unsigned kMostConnections = 8;
inline unsigned ConnectionCount(const DownloadOptions& options) {
    unsigned asked = (options.optionFlags >> 16) & 0xFF;
    return asked == 0 ? 1 : asked > kMostConnections ? kMostConnections : asked;
}

// Appends one extension per known bit of `fileTypeMask`, in bit order.
void BuildExtensionList(std::uint32_t fileTypeMask, ExtensionList& extensionList);

#endif
