// The root that Windows asks a volume's questions of: a drive's or a share's.
#ifndef FTPMAN_PLATFORM_WIN32_VOLUME_ROOT_H
#define FTPMAN_PLATFORM_WIN32_VOLUME_ROOT_H

#include "platform/types.h"

namespace platform {

// The root of a destination: "C:\" for a drive path, "\\server\share\" for a
// network path, empty otherwise. False when the text is too short to name a
// volume.
bool DriveOrShareRoot(const WString& destination, WString* root);

}  // namespace platform

#endif
