// Local files and folders: removing a file, its last-write time, a probe
// file and a folder chain.
#ifndef FTPMAN_PLATFORM_FILES_H
#define FTPMAN_PLATFORM_FILES_H

#include "platform/types.h"

namespace platform {

// Removes a file; a missing file is no error.
bool RemoveFile(const WString& path);

// Whether something exists at exactly `path`, and its last-write time (UTC).
bool GetLastWriteTime(const WString& path, FILETIME* lastWrite);

// Whether a file (not a folder) exists at `path`, and its size in bytes.
bool GetFileSize(const WString& path, std::uint64_t* size);

// Sets only the last-write time of the existing file at `path`.
bool SetLastWriteTime(const WString& path, const FILETIME& lastWrite);

// Creates a new, empty file with a name not yet in use, beginning with
// `prefix`, in `folder`; `path` receives its full name. On failure `error`,
// when given, receives the system's error number.
bool CreateProbeFile(const WString& folder, const WString& prefix, WString* path,
                     std::uint32_t* error = nullptr);

// Creates every missing folder of the chain `path`, which ends with a
// separator: 0 when the chain stands, else the system's error number.
std::uint32_t MakeSureDirectoryPathExists(const WString& path);

// Makes the folders of `relative` (below `base`, separated by
// LOCAL_SEPARATOR) where missing, following a link on the way only as a
// placement does: "" when they stand, else why not, in words.
WString MakeFolderBelow(const WString& base, const WString& relative);

// The system's words for an error number of these calls ("Permission denied").
WString SystemErrorText(std::uint32_t error);

}  // namespace platform

#endif
