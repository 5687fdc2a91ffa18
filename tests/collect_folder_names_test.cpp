// The names of one folder's listing, each taken once: a name listed again is
// refused however many names the folder holds, and a name never listed
// before is never refused, whatever its hash shares with another's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collect/folder_names.h"
#include "platform/strings.h"

namespace {

WString Numbered(const char* prefix, std::size_t number) {
    return platform::WideFromUtf8(prefix + std::to_string(number));
}

// A receiver that keeps the files it is handed, by number.
class Receiver final : public KeptFileNames {
public:
    bool KeptFileIs(std::size_t index, Name name) const override { return kept.Is(index, name); }
    std::uint64_t KeptFileSize(std::size_t index) const override { return sizes[index]; }
    NameList kept;
    std::vector<std::uint64_t> sizes;
};

// Each name is taken once, and tells what it was taken as: a file, with its
// size, or a subfolder.
TEST(CollectFolderNames, EachNameIsTakenOnceAsAFileOrAsASubfolder) {
    // Enough names that some share the 32 bits of hash the table keeps.
    constexpr std::size_t kNames = std::size_t(1) << 18;
    // Every other file's name is kept by the receiver, not by the index.
    Receiver receiver;
    FolderNames names(&receiver);
    std::size_t filesTaken = 0, foldersTaken = 0;
    for (std::size_t i = 0; i < kNames; ++i) {
        const WString file = Numbered("f", i);
        if (i % 2 == 0) {
            filesTaken += names.TakeFile(file, i);
        } else {
            receiver.kept.push_back(file);
            receiver.sizes.push_back(i);
            filesTaken += names.TakeKeptFile(file, receiver.kept.size() - 1);
        }
        foldersTaken += names.TakeSubfolder(Numbered("d", i));
    }
    EXPECT_EQ(filesTaken, kNames);
    EXPECT_EQ(foldersTaken, kNames);

    std::size_t takenAgain = 0, toldWrong = 0;
    for (std::size_t i = 0; i < kNames; ++i) {
        takenAgain += names.TakeFile(Numbered("f", i), 0) + names.TakeSubfolder(Numbered("f", i));
        takenAgain += names.TakeFile(Numbered("d", i), 0) + names.TakeSubfolder(Numbered("d", i));
        takenAgain += names.TakeKeptFile(Numbered("f", i), 0);
        std::uint64_t size = ~std::uint64_t(0);
        toldWrong += names.Taken(Numbered("f", i), &size) != FolderNames::TakenAs::File || size != i;
        toldWrong += names.Taken(Numbered("d", i), &size) != FolderNames::TakenAs::Subfolder;
        toldWrong += names.Taken(Numbered("n", i), &size) != FolderNames::TakenAs::Nothing;
    }
    EXPECT_EQ(takenAgain, 0u);
    EXPECT_EQ(toldWrong, 0u);
    EXPECT_TRUE(names.TakeFile(WS(""), 7));
    EXPECT_FALSE(names.TakeSubfolder(WS("")));

    ASSERT_EQ(names.Subfolders().size(), kNames);
    EXPECT_EQ(platform::Utf8FromWide(names.Subfolders()[kNames - 1]),
              "d" + std::to_string(kNames - 1));
    names.ListingEnded();
    EXPECT_EQ(names.Subfolders().size(), kNames) << "the subfolders stay to be visited";
}

}  // namespace
