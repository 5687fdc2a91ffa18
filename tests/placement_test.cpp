// Staging a fetched file on the destination's own file system and placing it.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "platform/placement.h"
#include "platform/posix/staging_native.h"
#include "platform/strings.h"
#include "support/file_time.h"
#include "support/staged_files.h"
#include "support/test_files.h"
#include "support/unprivileged.h"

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
    // The path is recorded before the scripted answer goes back, so a test can tell "asked and
    // declined" from "never asked".
    ReplaceAnswer AskReplace(UINT, const WCHAR* path) noexcept override {
        questions.push_back(path);
        return answer_;
    }
    // Path and reason are pushed together, so errors[i] and reasons[i] describe the same call. The
    // reason is kept as UTF-8 to compare with plain string literals.
    void ShowCopyError(UINT, const WCHAR* path, const WCHAR* reason) noexcept override {
        errors.push_back(path);
        reasons.push_back(platform::Utf8FromWide(reason));
    }
    void ReportFileNotFetched(UINT, const WCHAR*, const WCHAR*, const WCHAR*) noexcept override {}
    void ShowFailureReason(UINT, const WCHAR*) noexcept override {}
    void ReportFilesCopied(UINT, std::uint32_t, std::uint32_t) noexcept override {}
    std::vector<WString> questions, errors;
    std::vector<std::string> reasons;

private:
    ReplaceAnswer answer_;
};

// A staging area for `dest`, in the kind of staging asked for.
struct Staging {
    // The kind of staging is chosen right after the area is made, before a file is staged in it.
    Staging(const std::string& dest, bool unnamed) : area(Wide(dest)) {
        area.native()->unnamedFiles = unnamed;
    }
    platform::StagingArea area;
};

// A staged file with the remote time, as a fetch leaves it.
platform::StagedFile Fetched(platform::StagingArea& area, const std::string& to,
                             const std::string& content) {
    platform::StagedFile file = StageFile(area, to, content);
    EXPECT_TRUE(file.IsOpen()) << to;
    // EXPECT_TRUE above records a failure but does not return, so the time is set only on a file
    // that did open.
    if (file.IsOpen()) {
        EXPECT_TRUE(file.SetLastWriteTime(U64ToFileTime(TicksFromUnix(kRemoteTime))));
    }
    return file;
}

// Both kinds of staging: unnamed files, and the private folder.
class Placement : public ::testing::TestWithParam<bool> {
protected:
    bool Unnamed() const { return GetParam(); }
    TempDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in the order of
    // declaration.
    const std::string dest = dir / "dest";
    void SetUp() override { fs::create_directories(dest); }
};

// Runs each TEST_P of Placement twice. The lambda turns the bool into the last part of the test's
// name, Unnamed or PrivateFolder.
INSTANTIATE_TEST_SUITE_P(Kinds, Placement, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Unnamed" : "PrivateFolder"; });

TEST_P(Placement, NewFileInNewFoldersKeepsItsTimeAndNothingElseStays) {
    const std::string to = dest + "/2017/07/photo.jpg";
    ScriptedWindow window(ReplaceNo);
    {
        // The inner block ends the staging before the checks below. The file is declared later and
        // so goes first, then the area; what NamesIn lists afterwards is what a finished run
        // leaves.
        Staging staging(dest, Unnamed());
        platform::StagedFile file = Fetched(staging.area, to, "new picture");
        // Out of sight until placed: only the private folder, if any, shows.
        std::vector<std::string> names = NamesIn(dest);
        // NamesIn lists the tree with its subfolders, so the private kind shows two names, the
        // folder and the staged file in it. An unnamed file has no directory entry and shows none.
        EXPECT_EQ(names.size(), Unnamed() ? 0u : 2u) << ::testing::PrintToString(names);
        EXPECT_FALSE(fs::exists(dest + "/2017")) << "no folder is made before the placement";
        EXPECT_TRUE(Placed(&window, 0, file, Wide(to), false));
    }
    EXPECT_EQ(ReadFile(to), "new picture");
    EXPECT_EQ(LastWriteSeconds(to), kRemoteTime);
    // The umask can be read only by setting it, so it is changed to 022 for a moment and put
    // straight back. With a mask of 022 the placed file must have mode 0666 & ~022 = 0644.
    const mode_t mask = umask(022);
    umask(mask);
    struct stat status;
    ASSERT_EQ(stat(to.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask) << "the mode of any new file";
    EXPECT_TRUE(window.questions.empty()) << "nothing to replace, nothing to ask";
    EXPECT_TRUE(window.errors.empty());
    EXPECT_EQ(NamesIn(dest), (std::vector<std::string>{"2017", "2017/07", "2017/07/photo.jpg"}));
}

// The row says whether the host is asked, whether the file is replaced and which outcome comes
// back. In the first row the scripted answer is No, yet the file is replaced: without confirmation
// the answer is not even sought.
TEST_P(Placement, ExistingFileByModeAndAnswer) {
    struct Case {
        const char* name;
        bool noConfirmation;
        ReplaceAnswer answer;
        bool asked, replaced;
        platform::PlaceOutcome outcome;
    } cases[] = {
        {"no confirmation", true, ReplaceNo, false, true, platform::PlaceOutcome::Placed},
        {"yes", false, ReplaceYes, true, true, platform::PlaceOutcome::Placed},
        {"yes to all", false, ReplaceYesToAll, true, true, platform::PlaceOutcome::Placed},
        {"no", false, ReplaceNo, true, false, platform::PlaceOutcome::Declined},
        {"no to all", false, ReplaceNoToAll, true, false, platform::PlaceOutcome::Declined},
        {"nobody could be asked", false, ReplaceNotAsked, true, false,
         platform::PlaceOutcome::KeptUnasked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string to = dest + "/photo.jpg";
        // Written anew for each case, since an earlier one may have replaced it. Its time is 1000
        // seconds before the remote time, so content and time both tell which of the two files
        // stands there at the end.
        WriteFile(to, "the user's own");
        SetFileTime(to, kRemoteTime - 1000);
        ScriptedWindow window(c.answer);
        {
            Staging staging(dest, Unnamed());
            platform::StagedFile file = Fetched(staging.area, to, "downloaded");
            WString failure;
            EXPECT_EQ(platform::PlaceFile(&window, 0, file, Wide(to), c.noConfirmation, &failure),
                      c.outcome);
            // Keeping the user's file is not a failure: Declined and KeptUnasked leave the reason
            // empty, as Placed does.
            EXPECT_EQ(failure, WString());
        }
        const std::vector<WString> asked = {Wide(to)};
        // Comparing whole lists also checks the count: a second question for the same file would
        // fail here.
        EXPECT_EQ(window.questions, c.asked ? asked : std::vector<WString>{});
        EXPECT_EQ(ReadFile(to), c.replaced ? "downloaded" : "the user's own");
        EXPECT_EQ(LastWriteSeconds(to), c.replaced ? kRemoteTime : kRemoteTime - 1000);
        EXPECT_TRUE(window.errors.empty());
        EXPECT_EQ(NamesIn(dest), std::vector<std::string>{"photo.jpg"});
    }
}

// A null window gives the same outcome as a window that answers ReplaceNotAsked: without consent
// the existing file wins.
TEST_P(Placement, WithoutAWindowAnExistingFileStaysUnasked) {
    const std::string to = dest + "/photo.jpg";
    WriteFile(to, "the user's own");
    Staging staging(dest, Unnamed());
    platform::StagedFile file = Fetched(staging.area, to, "downloaded");
    WString failure;
    EXPECT_EQ(platform::PlaceFile(nullptr, 0, file, Wide(to), false, &failure),
              platform::PlaceOutcome::KeptUnasked);
    EXPECT_EQ(ReadFile(to), "the user's own");
}

TEST_P(Placement, ErrorsAreShownAndLeaveNothingBehind) {
    // A folder with something in it, so that the listing at the end would show it if the placement
    // had removed or emptied it.
    fs::create_directories(dest + "/photo.jpg/inside");
    WriteFile(dest + "/blocker", "a file where a folder should be");
    struct Case {
        const char* name;
        std::string to;
        const char* reason;
    } cases[] = {
        {"a folder stands at the path", dest + "/photo.jpg", "a folder of that name is in the way"},
        {"a file stands where a folder must be made", dest + "/blocker/photo.jpg",
         "cannot create the folder "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedWindow window(ReplaceYes);
        WString failure;
        {
            Staging staging(dest, Unnamed());
            platform::StagedFile file = Fetched(staging.area, c.to, "downloaded");
            // Confirmation is off here, and still a folder at the path is not replaced: that
            // setting covers existing files only.
            EXPECT_EQ(platform::PlaceFile(&window, 0, file, Wide(c.to), true, &failure),
                      platform::PlaceOutcome::Failed);
        }
        // ASSERT rather than EXPECT, because the next lines read reasons[0], which exists only if
        // an error was shown.
        ASSERT_EQ(window.errors, std::vector<WString>{Wide(c.to)});
        EXPECT_NE(window.reasons[0].find(c.reason), std::string::npos) << window.reasons[0];
        // The loop learns the reason the window was shown.
        EXPECT_EQ(platform::Utf8FromWide(failure), window.reasons[0]);
        EXPECT_EQ(NamesIn(dest),
                  (std::vector<std::string>{"blocker", "photo.jpg", "photo.jpg/inside"}));
        EXPECT_EQ(ReadFile(dest + "/blocker"), "a file where a folder should be");
    }
}

// The staged name never grows with the remote name: 251 to 255 bytes fit.
TEST_P(Placement, NamesUpToTheFileSystemsLimit) {
    Staging staging(dest, Unnamed());
    ScriptedWindow window(ReplaceNo);
    // 255 bytes is the usual limit for one name on Linux file systems. If the staged name were the
    // remote name plus a suffix of five characters, even 251 would come to 256 and fail. Each
    // length has its own letter, a for 251 up to e for 255, and the name doubles as the content.
    for (size_t length = 251; length <= 255; ++length) {
        const std::string name(length, char('a' + length - 251));
        platform::StagedFile file = Fetched(staging.area, dest + "/" + name, name);
        ASSERT_TRUE(file.IsOpen()) << length;
        EXPECT_TRUE(Placed(&window, 0, file, Wide(dest + "/" + name), true));
        EXPECT_EQ(ReadFile(dest + "/" + name), name);
    }
    EXPECT_TRUE(window.errors.empty());
}

// What a resumed fetch needs: the size so far, and a fresh start.
TEST_P(Placement, AStagedFileTellsItsSizeAndCanStartAfresh) {
    Staging staging(dest, Unnamed());
    platform::StagedFile file = StageFile(staging.area, dest + "/a", "first part");
    ASSERT_TRUE(file.IsOpen());
    std::uint64_t size = 0;
    ASSERT_TRUE(file.Size(&size));
    EXPECT_EQ(size, 10u);
    // "first part" has 10 bytes and ", second" has 8, so the size must now be 18: Append continues
    // at the end of what was staged.
    ASSERT_TRUE(file.native()->Append(", second"));
    ASSERT_TRUE(file.Size(&size));
    EXPECT_EQ(size, 18u);
    ASSERT_TRUE(file.Truncate());
    // After Truncate the next byte must land at offset 0. If the old write position of 18 were
    // kept, the placed file would begin with a gap of zero bytes before "again".
    ASSERT_TRUE(file.native()->Append("again"));
    ASSERT_TRUE(Placed(nullptr, 0, file, Wide(dest + "/a"), true));
    EXPECT_EQ(ReadFile(dest + "/a"), "again");
}

// A tmpfs mounted at `path`; unmounted at the end.
class Volume {
public:
    Volume(const std::string& path, const char* options) : path_(path) {
        fs::create_directories(path);
        // The checks run left to right, so mount is not tried unless the process is root. A failed
        // mount is no error here: tests ask mounted() and skip themselves.
        mounted_ = geteuid() == 0 && mount("tmpfs", path.c_str(), "tmpfs", 0, options) == 0;
    }
    ~Volume() {
        // MNT_DETACH takes the volume out of the tree at once even if a descriptor on it is still
        // open, where a plain unmount would fail as busy.
        if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    std::string path_;
    bool mounted_;
};

// Takes a descriptor, not a path, because an unnamed staged file has no path to look up. A failed
// fstat gives dev_t(-1), meant to match no real device.
dev_t DeviceOf(int fd) {
    struct stat status;
    return fstat(fd, &status) == 0 ? status.st_dev : dev_t(-1);
}

// A rename or hard link cannot cross file systems, so a file bound for the mounted disk has to be
// staged on that disk. One area serves both destinations here, and the device numbers show where
// each file was made.
TEST_P(Placement, AMountBelowTheDestinationStagesOnItself) {
    // Declared before the staging, so the volume is unmounted only after the staged files and the
    // area have gone.
    Volume volume(dest + "/disk", "size=1m");
    if (!volume.mounted()) GTEST_SKIP() << "a mount needs root and tmpfs";
    const std::string to = dest + "/disk/new/photo.jpg";
    {
        Staging staging(dest, Unnamed());
        platform::StagedFile here = Fetched(staging.area, dest + "/here.jpg", "on the disk of dest");
        platform::StagedFile there = Fetched(staging.area, to, "on the mounted disk");
        struct stat disk;
        ASSERT_EQ(stat((dest + "/disk").c_str(), &disk), 0);
        EXPECT_EQ(DeviceOf(there.native()->file.Get()), disk.st_dev);
        EXPECT_NE(DeviceOf(here.native()->file.Get()), disk.st_dev);
        if (!Unnamed()) {
            // The two names are the private folder and the staged file in it, as on the disk of
            // dest itself.
            EXPECT_EQ(NamesIn(dest + "/disk").size(), 2u) << "a private folder of its own";
        }
        ScriptedWindow window(ReplaceNo);
        EXPECT_TRUE(Placed(&window, 0, there, Wide(to), true));
        EXPECT_TRUE(Placed(&window, 0, here, Wide(dest + "/here.jpg"), true));
        EXPECT_TRUE(window.errors.empty());
    }
    EXPECT_EQ(ReadFile(to), "on the mounted disk");
    EXPECT_EQ(LastWriteSeconds(to), kRemoteTime);
    EXPECT_EQ(NamesIn(dest + "/disk"), (std::vector<std::string>{"new", "new/photo.jpg"}));
}

TEST_P(Placement, AFullDiskFailsTheWriteAndNamesTheFolder) {
    // Mounted over dest itself, so the user's file written below lies on the small volume too and
    // must survive the failed write.
    Volume volume(dest, "size=64k");
    if (!volume.mounted()) GTEST_SKIP() << "a small volume needs root and tmpfs";
    WriteFile(dest + "/photo.jpg", "the user's own");
    {
        Staging staging(dest, Unnamed());
        platform::StagedFile file = StageFile(staging.area, dest + "/photo.jpg", "");
        ASSERT_TRUE(file.IsOpen());
        // 256 KiB is four times what the volume holds, so the write must fail however the space is
        // rounded to pages.
        EXPECT_FALSE(file.native()->Append(std::string(256 * 1024, 'x')));
        const std::string why = platform::Utf8FromWide(file.WriteFailure());
        // rfind with position 0 can match only at the start, which makes this a test for a prefix:
        // the message must open with the folder.
        EXPECT_EQ(why.rfind("cannot write the file staged in " + dest, 0), 0u) << why;
        EXPECT_NE(why.find("No space left on device"), std::string::npos) << why;
    }
    EXPECT_EQ(ReadFile(dest + "/photo.jpg"), "the user's own");
    EXPECT_EQ(NamesIn(dest), std::vector<std::string>{"photo.jpg"});
}

// What a killed run leaves, the next run clears; a live run's folder, and
// another user's, stay.
TEST(Staging, PrivateFoldersOfDeadRunsAreRemoved) {
    TempDir dir;
    const std::string dest = dir / "dest";
    fs::create_directories(dest + "/.ftpman-dead01");
    WriteFile(dest + "/.ftpman-dead01/1", "half a file");
    fs::create_directories(dest + "/.ftpman-alive1");
    // The lock marks the folder as one of a live run. flock belongs to the open file description,
    // so another open of the folder conflicts even within this process, and the descriptor must
    // stay open until the listing has been checked.
    const int alive = open((dest + "/.ftpman-alive1").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(flock(alive, LOCK_EX | LOCK_NB), 0);
    fs::create_directories(dest + "/.ftpman-other1");
    // Only root can give a folder away. Otherwise the folder stays this user's own and unlocked,
    // counts as a dead run's and is removed, so it is expected below only when foreign is true.
    const bool foreign = geteuid() == 0 && chown((dest + "/.ftpman-other1").c_str(), 4321, 4321) == 0;
    // Starts like a private folder but has a space where the others have a hyphen, so the clearing
    // must leave it alone.
    fs::create_directories(dest + "/.ftpman not ours");
    {
        platform::StagingArea area(Wide(dest));
        // Staging one file is enough to have the dead folder cleared. The file is never placed, so
        // a.jpg must not appear in the listing either.
        platform::StagedFile file = StageFile(area, dest + "/a.jpg", "a");
        ASSERT_TRUE(file.IsOpen());
    }
    std::vector<std::string> expected = {".ftpman not ours", ".ftpman-alive1"};
    if (foreign) expected.push_back(".ftpman-other1");
    EXPECT_EQ(NamesIn(dest), expected);
    close(alive);
}

// A staging that cannot be made names its folder.
TEST(Staging, AFolderThatRefusesFilesIsNamed) {
    TempDir dir;
    const std::string dest = dir / "dest";
    fs::create_directories(dest);
    // The unprivileged user has to pass through the parent to reach dest. Only dest refuses: 0555
    // lets it be listed and entered but not written in.
    chmod(dir.path().c_str(), 0755);
    chmod(dest.c_str(), 0555);
    for (bool unnamed : {true, false}) {
        // Root is not bound by these mode bits, so the attempt runs without privileges. The result
        // has three states: empty when privileges could not be dropped, otherwise whether the
        // reason named the folder.
        std::optional<bool> named = RunUnprivileged([&] {
            platform::StagingArea area(Wide(dest));
            area.native()->unnamedFiles = unnamed;
            platform::StagedFile file;
            WString reason;
            if (area.Stage(Wide(dest + "/a.jpg"), &file, &reason)) return false;
            return platform::Utf8FromWide(reason) ==
                   "cannot stage a file in " + dest + ": Permission denied";
        });
        if (!named) GTEST_SKIP() << "cannot drop privileges here";
        EXPECT_TRUE(*named) << unnamed;
    }
    // Gives the owner write permission back, which removing entries from the folder needs.
    chmod(dest.c_str(), 0755);
}

// An unnamed file is made in the nearest folder of its chain, so a folder
// the user may write in takes files even below one they may not.
TEST(Staging, UnnamedFilesNeedOnlyTheirOwnFolderWritable) {
    if (geteuid() != 0) GTEST_SKIP() << "folders of two owners need root to make";
    TempDir dir;
    chmod(dir.path().c_str(), 0755);
    const std::string dest = dir / "dest";
    fs::create_directories(dest + "/mine");
    // Only the inner folder changes hands; dest stays root's. The unnamed file can then be made in
    // dest/mine, while a private folder would have to be made in dest and is refused.
    ASSERT_EQ(chown((dest + "/mine").c_str(), kUnprivilegedId, kUnprivilegedId), 0);
    std::optional<bool> checked = RunUnprivileged([&] {
        platform::StagingArea area(Wide(dest));
        platform::StagedFile file = Fetched(area, dest + "/mine/a.jpg", "mine");
        const bool placed = Placed(nullptr, 0, file, Wide(dest + "/mine/a.jpg"), true);
        // Without unnamed files the private folder must go at the top.
        platform::StagingArea named(Wide(dest));
        named.native()->unnamedFiles = false;
        platform::StagedFile refused;
        WString reason;
        // Both halves must hold: the unnamed file was placed, and the second area failed with
        // dest, not dest/mine, in its reason.
        return placed && !named.Stage(Wide(dest + "/mine/b.jpg"), &refused, &reason) &&
               platform::Utf8FromWide(reason) == "cannot stage a file in " + dest + ": Permission denied";
    });
    if (!checked) GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_TRUE(*checked);
    EXPECT_EQ(ReadFile(dest + "/mine/a.jpg"), "mine");
}

// Protected links: a folder link below the destination is followed only when
// it belongs to the job's user (or root).
TEST(Placement, AnotherUsersFolderLinkIsNotFollowed) {
    if (geteuid() != 0) GTEST_SKIP() << "links of another user need root to make";
    TempDir dir;
    chmod(dir.path().c_str(), 0755);
    const std::string dest = dir / "dest", elsewhere = dir / "elsewhere";
    fs::create_directories(dest);
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, dest + "/planted");
    fs::create_directory_symlink(elsewhere, dest + "/mine");
    // Made by root and not handed on below, so this link covers the case of root as the owner.
    fs::create_directory_symlink(elsewhere, dest + "/roots");
    // The job's user owns both real folders, so a refusal below can come only from who owns the
    // link, not from missing write permission.
    for (const std::string& path : {dest, elsewhere})
        ASSERT_EQ(chown(path.c_str(), kUnprivilegedId, kUnprivilegedId), 0);
    // lchown changes the link itself; chown would follow it and change elsewhere instead.
    ASSERT_EQ(lchown((dest + "/planted").c_str(), 4321, 4321), 0);
    ASSERT_EQ(lchown((dest + "/mine").c_str(), kUnprivilegedId, kUnprivilegedId), 0);

    std::optional<bool> checked = RunUnprivileged([&] {
        ScriptedWindow window(ReplaceNo);
        platform::StagingArea area(Wide(dest));
        platform::StagedFile planted = Fetched(area, dest + "/planted/a.jpg", "through the link");
        platform::StagedFile mine = Fetched(area, dest + "/mine/b.jpg", "through my link");
        platform::StagedFile roots = Fetched(area, dest + "/roots/c.jpg", "through root's link");
        // The three links lead to the same folder and differ only in their owner. Confirmation is
        // off, so the window is used for errors alone.
        const bool refused =
            !Placed(&window, 0, planted, Wide(dest + "/planted/a.jpg"), true);
        const bool followed =
            Placed(&window, 0, mine, Wide(dest + "/mine/b.jpg"), true) &&
            Placed(&window, 0, roots, Wide(dest + "/roots/c.jpg"), true);
        // The size is tested before reasons[0] is read, and being exactly 1 it also shows that the
        // two followed links raised no error.
        return refused && followed && window.errors.size() == 1 &&
               window.reasons[0] == "the folder link " + dest +
                                        "/planted belongs to another user and is not followed";
    });
    if (!checked) GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_TRUE(*checked);
    // Looks at the folder behind the links: b.jpg and c.jpg arrived through theirs, and a.jpg is
    // absent, so the refused placement wrote nothing there.
    EXPECT_EQ(NamesIn(elsewhere), (std::vector<std::string>{"b.jpg", "c.jpg"}));
}

}  // namespace
