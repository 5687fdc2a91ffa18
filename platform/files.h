// Local files and folders.
#ifndef FTPMAN_PLATFORM_FILES_H
#define FTPMAN_PLATFORM_FILES_H

#include "platform/types.h"

namespace platform {

// The user's temporary folder, ending with a separator; empty when there is none.
WString GetTempFolder();

// Creates a new folder, private to this user, inside `parent` (which ends
// with a separator); `folder` receives its path, ending with a separator.
bool CreatePrivateFolder(const WString& parent, WString* folder);

// Removes a folder made by CreatePrivateFolder with any files left in it.
void RemovePrivateFolder(const WString& folder);

// Creates a new, empty file with a name not yet in use, beginning with
// `prefix`, in `folder`; `path` receives its full name.
bool CreateProbeFile(const WString& folder, const WString& prefix, WString* path);

// Removes a file; a missing file is no error.
bool RemoveFile(const WString& path);

// Whether something exists at exactly `path`, and its last-write time (UTC).
bool GetLastWriteTime(const WString& path, FILETIME* lastWrite);

// Sets only the last-write time of the existing file at `path`.
bool SetLastWriteTime(const WString& path, const FILETIME& lastWrite);

// Creates every missing folder of the chain `path`, which ends with a separator.
void MakeSureDirectoryPathExists(const WString& path);

// Windows asks the volume of a drive or share root; elsewhere the nearest
// existing folder of the destination itself is asked.
#ifdef _WIN32
constexpr bool kVolumesHaveRoots = true;
#else
constexpr bool kVolumesHaveRoots = false;
#endif

// Whether the volume that holds `path` answers.
bool VolumeAnswers(const WString& path);

// Copies the file `from` to `to` as the shell does: missing folders made
// silently, the last-write time kept, the file at `to` complete or not there
// at all. An existing file is replaced without asking only when
// `noConfirmation` is set; otherwise only after `window` said yes. Errors are
// shown through `window`. The caller looks at no result.
void PlaceFile(HWND window, const WString& from, const WString& to, bool noConfirmation);

}  // namespace platform

#endif
