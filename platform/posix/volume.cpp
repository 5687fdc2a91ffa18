#include "platform/volume.h"

#include <sys/statvfs.h>

#include <cerrno>

#include "platform/posix/folder_chain.h"
#include "platform/strings.h"

namespace platform {

bool VolumeAnswers(const WString& path, std::uint32_t* error) {
    if (error != nullptr) *error = 0;
    if (path.empty()) return false;
    std::string candidate = WithoutTrailingSlashes(Utf8FromWide(path));
    for (;;) {
        struct statvfs volume;
        if (statvfs(candidate.c_str(), &volume) == 0) return true;
        // Only a missing part sends the question up the chain; a folder that
        // cannot be searched or a volume that fails answers no.
        if ((errno != ENOENT && errno != ENOTDIR) || candidate == "/" || candidate == ".") {
            if (error != nullptr) *error = std::uint32_t(errno);
            return false;
        }
        candidate = ParentOf(candidate);
    }
}

}  // namespace platform
