// The local file services the download loop stands on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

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

WIN32_FIND_DATAW RecordWithTime(std::uint64_t fileTime) {
    WIN32_FIND_DATAW record{};
    record.ftLastWriteTime = U64ToFileTime(fileTime);
    return record;
}

// 2020-02-29 12:34:56.7890123 UTC, in 100 ns units since 1601.
constexpr std::uint64_t kStamp = TicksFromUnix(1582979696) + 7890123;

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
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, 1582979696);
    EXPECT_EQ(status.st_mtim.tv_nsec, 789012300);
}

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
    SetFileTime(dir / "old", 0);
    ASSERT_TRUE(platform::GetLastWriteTime(Wide(dir / "old"), &time));
    EXPECT_EQ(FileTimeToU64(time), kUnixEpochTicks) << "1970 in 1601 units";
}

TEST(CreateProbeFile, NewFilesWithThePrefix) {
    TempDir dir;
    WString first, second;
    ASSERT_TRUE(platform::CreateProbeFile(Wide(dir.path()), WS("~QV"), &first));
    ASSERT_TRUE(platform::CreateProbeFile(Wide(dir.path() + "/"), WS("~QV"), &second));
    EXPECT_NE(first, second);
    for (const WString& probe : {first, second}) {
        const fs::path path = Narrow(probe);
        EXPECT_EQ(path.parent_path(), fs::path(dir.path()));
        EXPECT_EQ(path.filename().string().rfind("~QV", 0), 0u);
        EXPECT_EQ(path.extension(), ".TMP");
        EXPECT_EQ(fs::file_size(path), 0u);
        EXPECT_TRUE(platform::RemoveFile(probe));
        EXPECT_TRUE(platform::RemoveFile(probe)) << "a missing file is no error";
    }
    WString none;
    EXPECT_FALSE(platform::CreateProbeFile(Wide(dir / "missing"), WS("~QV"), &none));
}

}  // namespace
