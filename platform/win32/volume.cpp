// The volume check asks the root of the destination's drive or share.
#include "platform/volume.h"

#include "platform/win32/volume_root.h"

namespace platform {

bool VolumeAnswers(const WString& path, std::uint32_t* error) {
    if (error != nullptr) *error = 0;
    WString root;
    if (!DriveOrShareRoot(path, &root)) return false;
    if (GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0))
        return true;
    if (error != nullptr) *error = ::GetLastError();
    return false;
}

}  // namespace platform
