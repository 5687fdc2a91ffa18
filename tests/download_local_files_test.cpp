// The local file services the download loop stands on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "download/download_files.h"
#include "platform/files.h"
#include "platform/strings.h"
#include "platform/temp_folder.h"
#include "support/file_time.h"
#include "support/scoped_env.h"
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

TEST(SetLocalFileTime, SetsTheLastWriteTimeToTheUnit) {
    TempDir dir;
    const std::string path = dir / "file";
    WriteFile(path, "data");
    SetFileTime(path, 1000000000);  // access time too
    EXPECT_EQ(SetLocalFileTime(Wide(path), RecordWithTime(kStamp)), ResultOk);

    FILETIME read{};
    ASSERT_TRUE(platform::GetLastWriteTime(Wide(path), &read));
    EXPECT_EQ(FileTimeToU64(read), kStamp);
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, 1582979696);
    EXPECT_EQ(status.st_mtim.tv_nsec, 789012300);
    EXPECT_EQ(status.st_atim.tv_sec, 1000000000) << "the access time was touched";
}

TEST(SetLocalFileTime, MissingFileFailsAndIsNotCreated) {
    TempDir dir;
    EXPECT_EQ(SetLocalFileTime(Wide(dir / "missing"), RecordWithTime(kStamp)),
              ResultFileTimeFailed);
    EXPECT_FALSE(fs::exists(dir / "missing"));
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

TEST(GetTempFolder, FromTmpdirWhenAbsolute) {
    struct Case {
        const char* tmpdir;
        const char* folder;
    } cases[] = {
        {nullptr, "/tmp/"},        {"", "/tmp/"},           {"relative/tmp", "/tmp/"},
        {"/var/scans", "/var/scans/"}, {"/var/scans/", "/var/scans/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmpdir ? c.tmpdir : "(unset)");
        ScopedEnv tmpdir("TMPDIR", c.tmpdir);
        EXPECT_EQ(Narrow(platform::GetTempFolder()), c.folder);
    }
}

TEST(PrivateFolder, OwnAndRemovedWithoutFollowingLinks) {
    TempDir dir;
    WString folder;
    ASSERT_TRUE(platform::CreatePrivateFolder(Wide(dir.path() + "/"), &folder));
    const std::string path = Narrow(folder);
    ASSERT_EQ(path.back(), '/');
    EXPECT_EQ(fs::path(path).parent_path().parent_path(), fs::path(dir.path()));
    struct stat status;
    ASSERT_EQ(lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    WString second;
    ASSERT_TRUE(platform::CreatePrivateFolder(Wide(dir.path() + "/"), &second));
    EXPECT_NE(second, folder);
    platform::RemovePrivateFolder(second);
    EXPECT_FALSE(fs::exists(Narrow(second)));

    WriteFile(path + "~QVR_a.jpg", "left over");
    platform::RemovePrivateFolder(folder);
    EXPECT_FALSE(fs::exists(path));

    // A link put in place of the folder, or inside it, is not followed.
    fs::create_directories(dir / "elsewhere");
    WriteFile(dir / "elsewhere/precious", "keep");
    fs::create_directory_symlink(dir / "elsewhere", dir / "linked");
    platform::RemovePrivateFolder(Wide(dir / "linked/"));
    EXPECT_EQ(ReadFile(dir / "elsewhere/precious"), "keep");
    fs::create_directories(dir / "private");
    fs::create_symlink(dir / "elsewhere/precious", dir / "private/link");
    platform::RemovePrivateFolder(Wide(dir / "private/"));
    EXPECT_EQ(ReadFile(dir / "elsewhere/precious"), "keep");
}

TEST(PrivateFolder, FailsWhereNoFolderCanBeMade) {
    TempDir dir;
    WString folder;
    EXPECT_FALSE(platform::CreatePrivateFolder(Wide(dir / "missing/"), &folder));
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
