/*
 * Takes a test file through staging, filling, checking and placing by way of the platform's own
 * calls. StageAndPlace runs the whole path in one call, while StageFile and Placed let a test do
 * something between the steps. Failures come back as a closed file or false, and the platform's
 * reason text is dropped.
 */
#include "support/staged_files.h"

#include <unistd.h>

#include "platform/placement.h"
#include "platform/posix/staging_native.h"
#include "platform/strings.h"

platform::StagedFile StageFile(platform::StagingArea& area, const std::string& localPath,
                               const std::string& content) {
    platform::StagedFile file;
    WString reason;
    const WString path = platform::WideFromUtf8(localPath);
    // The order matters: the native file is touched only once Stage has succeeded.
    if (!area.Stage(path, &file, &reason) ||
        !file.native()->Append(content))
        return platform::StagedFile();
    return file;
}

::testing::AssertionResult StagedHolds(const platform::StagedFile& file,
                                       const std::string& content) {
    std::uint64_t size = 0;
    if (!file.Size(&size)) return ::testing::AssertionFailure() << "nothing is staged";
    std::string found(size, '\0');
    size_t read = 0;
    while (read < found.size()) {
        // Reading at an explicit offset leaves the file's own position alone, so checking does not
        // disturb later use. A read may return less than asked, hence the loop.
        ssize_t got = pread(file.native()->file.Get(), &found[read], found.size() - read,
                            off_t(read));
        // Zero means the file ended before its reported size; without this exit the loop would not
        // finish.
        if (got <= 0) return ::testing::AssertionFailure() << "the staged file cannot be read";
        read += size_t(got);
    }
    if (found == content) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the staged file holds " << found.size()
                                         << " other bytes, not the " << content.size()
                                         << " expected";
}

bool StageAndPlace(const std::string& localPath,
                   const std::function<bool(platform::StagedFile&)>& fill) {
    // The area is declared before the file, so the file is destroyed first.
    platform::StagingArea area(platform::WideFromUtf8(platform::ParentOf(localPath)));
    platform::StagedFile file = StageFile(area, localPath, "");
    if (!file.IsOpen() || !fill(file)) return false;
    // There is no window to put a question to, so confirmation is switched off.
    return Placed(nullptr, 0, file, platform::WideFromUtf8(localPath), true);
}

bool Placed(HWND window, UINT message, platform::StagedFile& file, const WString& to,
            bool noConfirmation) {
    WString failure;
    return platform::PlaceFile(window, message, file, to, noConfirmation, &failure) ==
           platform::PlaceOutcome::Placed;
}
