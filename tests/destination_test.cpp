/*
 * Runs the two destination checks against real folders below a temporary directory: one answers
 * whether a path exists or could be made, the other creates the folder and has to leave it empty.
 * Refusals that rest on mode bits are tried through RunUnprivileged, since root would pass them.
 * Those answers are compared with an optional holding a value, so an empty result does not pass
 * for a plain false.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "download/destination_checks.h"
#include "platform/strings.h"
#include "support/test_files.h"
#include "support/unprivileged.h"

namespace {

namespace fs = std::filesystem;

WString Wide(const std::string& text) { return platform::WideFromUtf8(text); }

TEST(CheckDestinationVolume, AnswersForWhatExistsOrCouldBeMade) {
    TempDir dir;
    EXPECT_FALSE(CheckDestinationVolume(nullptr));
    EXPECT_FALSE(CheckDestinationVolume(WS("")));
    EXPECT_TRUE(CheckDestinationVolume(Wide(dir.path()).c_str()));
    // Nothing below dir exists here and the path ends in a separator, yet the answer is yes:
    // missing folders count as ones that could be made.
    EXPECT_TRUE(CheckDestinationVolume(Wide(dir / "not/yet/there/").c_str()));
    EXPECT_TRUE(CheckDestinationVolume(WS("Scans")));
    EXPECT_TRUE(CheckDestinationVolume(WS("/")));
}

TEST(CheckDestinationVolume, FolderThatCannotBeSearchedDoesNotAnswer) {
    TempDir dir;
    fs::create_directories(dir / "locked/inner");
    chmod((dir / "locked").c_str(), 0700);  // root's own; nobody cannot search it
    const WString below = Wide(dir / "locked/inner/Scans");
    EXPECT_EQ(RunUnprivileged([&] { return CheckDestinationVolume(below.c_str()); }),
              std::optional<bool>(false));
    // The same user gets a yes for a folder that does not exist either, so the refusal above comes
    // from the mode of "locked" and not from the user or the missing last name.
    const WString beside = Wide(dir / "open/Scans");
    EXPECT_EQ(RunUnprivileged([&] { return CheckDestinationVolume(beside.c_str()); }),
              std::optional<bool>(true));
}

TEST(PrepareDestinationFolder, CreatesTheChainAndLeavesNoProbe) {
    TempDir dir;
    EXPECT_FALSE(PrepareDestinationFolder(nullptr));

    const std::string deep = dir / "a/b/c";
    EXPECT_TRUE(PrepareDestinationFolder(Wide(deep).c_str()));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_EQ(NamesIn(deep), std::vector<std::string>{}) << "the probe file was left behind";

    EXPECT_TRUE(PrepareDestinationFolder(Wide(deep).c_str())) << "an existing folder";
    EXPECT_EQ(NamesIn(deep), std::vector<std::string>{});
}

TEST(PrepareDestinationFolder, SeveralTrailingSeparators) {
    TempDir dir;
    const std::string folder = dir / "x/y";
    EXPECT_TRUE(PrepareDestinationFolder(Wide(folder + "///").c_str()));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(NamesIn(folder), std::vector<std::string>{});
}

TEST(PrepareDestinationFolder, RefusesWhatTakesNoFile) {
    TempDir dir;
    WriteFile(dir / "file", "x");
    EXPECT_FALSE(PrepareDestinationFolder(Wide(dir / "file").c_str())) << "a file, not a folder";
    EXPECT_FALSE(PrepareDestinationFolder(Wide(dir / "file/sub").c_str())) << "below a file";

    fs::create_directories(dir / "readonly");
    chmod((dir / "readonly").c_str(), 0755);  // root's own: nobody may not write
    const WString readOnly = Wide(dir / "readonly");
    const WString below = Wide(dir / "readonly/new");
    EXPECT_EQ(RunUnprivileged([&] { return PrepareDestinationFolder(readOnly.c_str()); }),
              std::optional<bool>(false));
    EXPECT_EQ(RunUnprivileged([&] { return PrepareDestinationFolder(below.c_str()); }),
              std::optional<bool>(false));
    // A refused call must not leave a half-made chain behind.
    EXPECT_FALSE(fs::exists(dir / "readonly/new"));

    fs::create_directories(dir / "shared");
    // The mode is set explicitly because the umask would take write permission away from a folder
    // fresh from create_directories.
    chmod((dir / "shared").c_str(), 0777);
    const WString shared = Wide(dir / "shared/mine");
    EXPECT_EQ(RunUnprivileged([&] { return PrepareDestinationFolder(shared.c_str()); }),
              std::optional<bool>(true))
        << "the same user where it may write";
}

}  // namespace
