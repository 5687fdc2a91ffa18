// Whether the volume a destination lies on answers.
#ifndef FTPMAN_PLATFORM_VOLUME_H
#define FTPMAN_PLATFORM_VOLUME_H

#include "platform/types.h"

namespace platform {

// Whether the volume that holds `path` answers. Windows asks the root of the
// drive or share that `path` names; elsewhere the nearest existing folder of
// `path` itself is asked.
// On failure `error`, when given, receives the system's error number (0 when
// there was no call to fail: an empty path, one that names no drive).
bool VolumeAnswers(const WString& path, std::uint32_t* error = nullptr);

}  // namespace platform

#endif
