// The volume check asks the root of the destination's drive or share.
#include "platform/volume.h"

#include "platform/win32/volume_root.h"

namespace platform {

bool VolumeAnswers(const WString& path) {
    WString root;
    if (!DriveOrShareRoot(path, &root)) return false;
    return GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                                 0) != FALSE;
}

}  // namespace platform
