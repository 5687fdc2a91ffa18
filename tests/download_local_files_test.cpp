// The local file services the download loop stands on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "download/fetch_file.h"
#include "platform/files.h"
#include "platform/placement.h"
#include "platform/strings.h"
#include "support/file_time.h"
#include "support/staged_files.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;

WString Wide(const std::string& text) { return platform::WideFromUtf8(text); }
std::string Narrow(const WString& text) { return platform::Utf8FromWide(text); }

// Zero-initialises the rest of the record, so the last-write time is the one thing a caller passes
// on to SetLocalFileTime.
WIN32_FIND_DATAW RecordWithTime(std::uint64_t fileTime) {
    WIN32_FIND_DATAW record{};
    record.ftLastWriteTime = U64ToFileTime(fileTime);
    return record;
}

// 2020-02-29 12:34:56.7890123 UTC, in 100 ns units since 1601.
constexpr std::uint64_t kStamp = TicksFromUnix(1582979696) + 7890123;

// The time is set on the staged file and read back from its final path, so the test also shows
// that placing the file does not disturb the stamp.
TEST(SetLocalFileTime, SetsTheLastWriteTimeToTheUnitAndKeepsIt) {
    TempDir dir;
    const std::string path = dir / "file";
    platform::StagingArea area(Wide(dir.path()));
    platform::StagedFile file = StageFile(area, path, "data");
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(SetLocalFileTime(file, RecordWithTime(kStamp)), ResultOk);
    ASSERT_TRUE(Placed(nullptr, 0, file, Wide(path), true));

    FILETIME read{};
    ASSERT_TRUE(platform::GetLastWriteTime(Wide(path), &read));
    EXPECT_EQ(FileTimeToU64(read), kStamp);
    // A second reading through stat() checks the value without the FILETIME conversion: 7890123
    // units of 100 ns are 789012300 ns past the second.
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, 1582979696);
    EXPECT_EQ(status.st_mtim.tv_nsec, 789012300);
}

// A time far from today is kept to the unit, or, where the file system
// cannot hold it (ext4 keeps 1901 to 2446), the stamp fails and the file
// keeps the time of its download: never the nearest time the file system
// could hold, which is nobody's time.
TEST(SetLocalFileTime, AFarTimeIsKeptExactlyOrNotAtAll) {
    struct Case {
        const char* label;
        long long seconds;  // since 1970
    };
    // The values lie on both sides of the limits where a time commonly wraps or is cut off, such
    // as the ends of a signed 32-bit count at -2147483648 and 2147483647.
    const Case cases[] = {
        {"1601-01-01, the first FILETIME", -11644473600},
        {"1800-01-01", -5364662400},
        {"1901-12-13 20:45:51, a second before a 32-bit time_t", -2147483649},
        {"2038-01-19 03:14:08, a second after a 32-bit time_t", 2147483648},
        {"2446-05-11, a day after ext4's last", 15032390400},
        {"9999-12-31 23:59:59", 253402300799},
    };
    TempDir dir;
    platform::StagingArea area(Wide(dir.path()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The number of seconds doubles as the file name, so each case gets a path of its own in
        // the shared folder, for example "-2147483649".
        const std::string path = dir / std::to_string(c.seconds);
        // Taken before the file is staged, so the file's own creation time cannot lie before it.
        const long long before = time(nullptr);
        platform::StagedFile file = StageFile(area, path, "data");
        ASSERT_TRUE(file.IsOpen());
        ResultCode stamped = SetLocalFileTime(file, RecordWithTime(TicksFromUnix(c.seconds)));
        ASSERT_TRUE(Placed(nullptr, 0, file, Wide(path), true));
        FILETIME kept{};
        ASSERT_TRUE(platform::GetLastWriteTime(Wide(path), &kept));
        EXPECT_EQ(stamped, ResultOk);
        if (FileTimeToU64(kept) != TicksFromUnix(c.seconds)) {
            // A time other than the one asked for must be about now. The minute of slack on each
            // side allows for coarse clocks, yet a value cut to a limit of the file system, such
            // as 1901 or 2446, still falls outside.
            EXPECT_GE(UnixFromTicks(FileTimeToU64(kept)), before - 60);
            EXPECT_LE(UnixFromTicks(FileTimeToU64(kept)), time(nullptr) + 60);
        }
    }
}

// A default-constructed StagedFile has no file behind it, and the call must report that as a
// failure result.
TEST(SetLocalFileTime, NothingStagedFails) {
    platform::StagedFile none;
    EXPECT_EQ(SetLocalFileTime(none, RecordWithTime(kStamp)), ResultFileTimeFailed);
}

TEST(GetLastWriteTime, ExactPath) {
    TempDir dir;
    FILETIME time{};
    EXPECT_FALSE(platform::GetLastWriteTime(Wide(dir / "missing"), &time));
    EXPECT_TRUE(platform::GetLastWriteTime(Wide(dir.path()), &time)) << "a folder exists too";
    WriteFile(dir / "old", "x");
    // The 0 counts seconds since 1970, so the time read back must equal the distance from 1601 to
    // 1970.
    SetFileTime(dir / "old", 0);
    ASSERT_TRUE(platform::GetLastWriteTime(Wide(dir / "old"), &time));
    EXPECT_EQ(FileTimeToU64(time), kUnixEpochTicks) << "1970 in 1601 units";
}

// Both calls use the same folder and prefix, so the two names can differ only by what
// CreateProbeFile adds. It leaves an empty file on disk, which the caller has to remove.
TEST(CreateProbeFile, NewFilesWithThePrefix) {
    TempDir dir;
    WString first, second;
    ASSERT_TRUE(platform::CreateProbeFile(Wide(dir.path()), WS("~QV"), &first));
    // The folder is given with a trailing slash here, and the probe must still land directly in
    // it.
    ASSERT_TRUE(platform::CreateProbeFile(Wide(dir.path() + "/"), WS("~QV"), &second));
    EXPECT_NE(first, second);
    for (const WString& probe : {first, second}) {
        const fs::path path = Narrow(probe);
        EXPECT_EQ(path.parent_path(), fs::path(dir.path()));
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means that the name begins with the prefix.
        EXPECT_EQ(path.filename().string().rfind("~QV", 0), 0u);
        EXPECT_EQ(path.extension(), ".TMP");
        EXPECT_EQ(fs::file_size(path), 0u);
        EXPECT_TRUE(platform::RemoveFile(probe));
        EXPECT_TRUE(platform::RemoveFile(probe)) << "a missing file is no error";
    }
    WString none;
    // A folder that does not exist makes the call fail.
    EXPECT_FALSE(platform::CreateProbeFile(Wide(dir / "missing"), WS("~QV"), &none));
}

}  // namespace
