// What the destination checks ask of the system: the volume, the folder
// chain and a probe file.
#include "platform/files.h"

#include <imagehlp.h>

#include <string>

namespace platform {

bool VolumeAnswers(const WString& root) {
    return GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                                 0) != FALSE;
}

void MakeSureDirectoryPathExists(const WString& path) {
    // The image-help library takes the path in the thread's ANSI code page;
    // characters without an equivalent become its default character.
    std::string ansi;
    int length = WideCharToMultiByte(CP_THREAD_ACP, 0, path.data(), int(path.size()), nullptr, 0,
                                     nullptr, nullptr);
    if (length > 0) {
        ansi.resize(length);
        if (WideCharToMultiByte(CP_THREAD_ACP, 0, path.data(), int(path.size()), ansi.data(),
                                length, nullptr, nullptr) != length)
            ansi.clear();
    }
    ::MakeSureDirectoryPathExists(ansi.c_str());
}

bool CreateProbeFile(const WString& folder, const WString& prefix, WString* path) {
    WCHAR name[MAX_PATH];
    if (GetTempFileNameW(folder.c_str(), prefix.c_str(), 0, name) == 0) return false;
    *path = name;
    return true;
}

}  // namespace platform
