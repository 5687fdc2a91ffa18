// The user's temporary folder and the private folder a job keeps its
// downloads in.
#ifndef FTPMAN_PLATFORM_TEMP_FOLDER_H
#define FTPMAN_PLATFORM_TEMP_FOLDER_H

#include "platform/types.h"

namespace platform {

// The user's temporary folder, ending with a separator; empty when there is none.
WString GetTempFolder();

// Creates a new folder, private to this user, inside `parent` (which ends
// with a separator); `folder` receives its path, ending with a separator.
bool CreatePrivateFolder(const WString& parent, WString* folder);

// Removes a folder made by CreatePrivateFolder with any files left in it.
void RemovePrivateFolder(const WString& folder);

}  // namespace platform

#endif
