#include "support/staged_files.h"

#include "platform/placement.h"
#include "platform/posix/staging_native.h"
#include "platform/strings.h"

platform::StagedFile StageFile(platform::StagingArea& area, const std::string& localPath,
                               const std::string& content) {
    platform::StagedFile file;
    WString reason;
    const WString path = platform::WideFromUtf8(localPath);
    if (!area.Stage(path, path.substr(path.rfind(u'/') + 1), &file, &reason) ||
        !file.native()->Append(content))
        return platform::StagedFile();
    return file;
}

bool StageAndPlace(const std::string& localPath,
                   const std::function<bool(platform::StagedFile&)>& fill) {
    platform::StagingArea area(platform::WideFromUtf8(platform::ParentOf(localPath)));
    platform::StagedFile file = StageFile(area, localPath, "");
    if (!file.IsOpen() || !fill(file)) return false;
    return Placed(nullptr, 0, file, platform::WideFromUtf8(localPath), true);
}

bool Placed(HWND window, UINT message, platform::StagedFile& file, const WString& to,
            bool noConfirmation) {
    return platform::PlaceFile(window, message, file, to, noConfirmation) ==
           platform::PlaceOutcome::Placed;
}
