// Whether the volume a destination lies on answers.
#ifndef FTPMAN_PLATFORM_VOLUME_H
#define FTPMAN_PLATFORM_VOLUME_H

#include "platform/types.h"

namespace platform {

// Whether the volume that holds `path` answers. Windows asks the root of the
// drive or share that `path` names; elsewhere the nearest existing folder of
// `path` itself is asked.
bool VolumeAnswers(const WString& path);

}  // namespace platform

#endif
