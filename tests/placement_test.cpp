#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "platform/files.h"
#include "platform/placement.h"
#include "platform/strings.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;

constexpr long long kRemoteTime = 1500000000;  // 2017-07-14 UTC

WString Wide(const std::string& text) { return platform::WideFromUtf8(text); }

// A host window that answers every question with one scripted answer and
// remembers what it was asked and shown.
class ScriptedWindow final : public IHostWindow {
public:
    explicit ScriptedWindow(ReplaceAnswer answer) : answer_(answer) {}
    bool Post(UINT, WPARAM, LPARAM) noexcept override { return true; }
    ReplaceAnswer AskReplace(UINT, const WCHAR* path) noexcept override {
        questions.push_back(path);
        return answer_;
    }
    void ShowCopyError(UINT, const WCHAR* path, const WCHAR* reason) noexcept override {
        errors.push_back(path);
        reasons.push_back(reason);
    }
    void ReportFileNotFetched(UINT, const WCHAR*, const WCHAR*, const WCHAR*) noexcept override {}
    void ShowFailureReason(UINT, const WCHAR*) noexcept override {}
    std::vector<WString> questions, errors, reasons;

private:
    ReplaceAnswer answer_;
};

std::string Downloaded(const TempDir& dir, const std::string& content) {
    std::string path = dir / "download/~QVR_photo.jpg";
    WriteFile(path, content);
    SetFileTime(path, kRemoteTime);
    return path;
}

TEST(PlaceFile, NewFileInNewFoldersKeepsItsTime) {
    TempDir dir;
    const std::string from = Downloaded(dir, "new picture");
    chmod(from.c_str(), 0600);  // as its fetch made it
    const std::string to = dir / "dest/2017/07/photo.jpg";
    ScriptedWindow window(ReplaceNo);
    platform::PlaceFile(&window, 0, Wide(from), Wide(to), false);
    EXPECT_EQ(ReadFile(to), "new picture");
    EXPECT_EQ(LastWriteSeconds(to), kRemoteTime);
    const mode_t mask = umask(022);
    umask(mask);
    struct stat status;
    ASSERT_EQ(stat(to.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask) << "the mode of any new file";
    EXPECT_TRUE(window.questions.empty()) << "nothing to replace, nothing to ask";
    EXPECT_TRUE(window.errors.empty());
    EXPECT_EQ(NamesIn(dir / "dest/2017/07"), std::vector<std::string>{"photo.jpg"});
}

TEST(PlaceFile, ExistingFileByModeAndAnswer) {
    struct Case {
        const char* name;
        bool noConfirmation;
        ReplaceAnswer answer;
        bool asked, replaced;
        platform::PlaceOutcome outcome;
    } cases[] = {
        {"no confirmation", true, ReplaceNo, false, true, platform::PlaceOutcome::Done},
        {"yes", false, ReplaceYes, true, true, platform::PlaceOutcome::Done},
        {"yes to all", false, ReplaceYesToAll, true, true, platform::PlaceOutcome::Done},
        {"no", false, ReplaceNo, true, false, platform::PlaceOutcome::Done},
        {"no to all", false, ReplaceNoToAll, true, false, platform::PlaceOutcome::Done},
        {"nobody could be asked", false, ReplaceNotAsked, true, false,
         platform::PlaceOutcome::KeptUnasked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string from = Downloaded(dir, "downloaded");
        const std::string to = dir / "dest/photo.jpg";
        WriteFile(to, "the user's own");
        SetFileTime(to, kRemoteTime - 1000);
        ScriptedWindow window(c.answer);
        EXPECT_EQ(platform::PlaceFile(&window, 0, Wide(from), Wide(to), c.noConfirmation),
                  c.outcome);
        const std::vector<WString> asked = {Wide(to)};
        EXPECT_EQ(window.questions, c.asked ? asked : std::vector<WString>{});
        EXPECT_EQ(ReadFile(to), c.replaced ? "downloaded" : "the user's own");
        EXPECT_EQ(LastWriteSeconds(to), c.replaced ? kRemoteTime : kRemoteTime - 1000);
        EXPECT_TRUE(window.errors.empty());
        EXPECT_EQ(NamesIn(dir / "dest"), std::vector<std::string>{"photo.jpg"});
    }
}

TEST(PlaceFile, WithoutAWindowAnExistingFileStaysUnasked) {
    TempDir dir;
    const std::string from = Downloaded(dir, "downloaded");
    const std::string to = dir / "photo.jpg";
    WriteFile(to, "the user's own");
    EXPECT_EQ(platform::PlaceFile(nullptr, 0, Wide(from), Wide(to), false),
              platform::PlaceOutcome::KeptUnasked);
    EXPECT_EQ(ReadFile(to), "the user's own");
}

TEST(PlaceFile, ErrorsAreShownAndLeaveNothingBehind) {
    TempDir dir;
    const std::string from = Downloaded(dir, "downloaded");
    fs::create_directories(dir / "dest/photo.jpg/inside");
    WriteFile(dir / "dest/blocker", "a file where a folder should be");
    struct Case {
        const char* name;
        std::string to;
    } cases[] = {
        {"a folder stands at the path", dir / "dest/photo.jpg"},
        {"a file stands where a folder must be made", dir / "dest/blocker/photo.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedWindow window(ReplaceYes);
        platform::PlaceFile(&window, 0, Wide(from), Wide(c.to), true);
        ASSERT_EQ(window.errors, std::vector<WString>{Wide(c.to)});
        EXPECT_FALSE(window.reasons[0].empty());
        EXPECT_EQ(NamesIn(dir / "dest"),
                  (std::vector<std::string>{"blocker", "photo.jpg", "photo.jpg/inside"}));
        EXPECT_EQ(ReadFile(dir / "dest/blocker"), "a file where a folder should be");
    }
}

TEST(PlaceFile, CopiesAcrossFileSystemsWithItsTime) {
    struct stat shm, tmp;
    TempDir dir;
    if (stat("/dev/shm", &shm) != 0 || stat(dir.path().c_str(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev)
        GTEST_SKIP() << "/dev/shm is not a file system of its own here";
    const std::string from = "/dev/shm/ftpman-placement-" + std::to_string(getpid());
    WriteFile(from, std::string(300 * 1024, 'x'));
    SetFileTime(from, kRemoteTime);
    const std::string to = dir / "dest/photo.jpg";
    WriteFile(to, "old");
    ScriptedWindow window(ReplaceYes);
    platform::PlaceFile(&window, 0, Wide(from), Wide(to), false);
    platform::RemoveFile(Wide(from));
    EXPECT_TRUE(Holds(to, std::string(300 * 1024, 'x')));
    EXPECT_EQ(LastWriteSeconds(to), kRemoteTime);
    EXPECT_TRUE(window.errors.empty());
    EXPECT_EQ(NamesIn(dir / "dest"), std::vector<std::string>{"photo.jpg"});
}

// A tiny tmpfs that a large file does not fit on; unmounted at the end.
class TinyVolume {
public:
    explicit TinyVolume(const std::string& path) : path_(path) {
        fs::create_directories(path);
        mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~TinyVolume() {
        if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    std::string path_;
    bool mounted_;
};

TEST(PlaceFile, FullDiskLeavesTheOldFileWhole) {
    TempDir dir;
    TinyVolume volume(dir / "tiny");
    if (!volume.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    const std::string from = Downloaded(dir, std::string(256 * 1024, 'x'));
    const std::string to = dir / "tiny/photo.jpg";
    WriteFile(to, "the user's own");
    ScriptedWindow window(ReplaceYes);
    platform::PlaceFile(&window, 0, Wide(from), Wide(to), true);
    EXPECT_EQ(window.errors, std::vector<WString>{Wide(to)});
    EXPECT_EQ(ReadFile(to), "the user's own");
    EXPECT_EQ(NamesIn(dir / "tiny"), std::vector<std::string>{"photo.jpg"});
}

}  // namespace
