// The remote tree walk over a file system held in memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collect/find_file_base.h"
#include "platform/strings.h"
#include "support/fake_file_system.h"

namespace {

using platform::Utf8FromWide;
using platform::WideFromUtf8;

// Expected local paths are built with this, while remote paths are written with "/" throughout.
const std::string kSep = Utf8FromWide(LOCAL_SEPARATOR);

struct Found {
    std::string remoteDir, localDir, name;
    bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Found& found) {
    return out << "{" << found.remoteDir << ", " << found.localDir << ", " << found.name << "}";
}

// Records every file handed over; can raise the cancel flag or fail at a file.
class Recorder final : public CFindFileBase {
public:
    // The file is recorded before the flag is raised, and raising it does not change the result
    // returned. A cancelled walk therefore still shows the file it was cancelled at, and the walk
    // has to notice the flag by itself.
    ResultCode OnFileFound(const WString& remoteDir, const WString& localDir,
                           const WIN32_FIND_DATAW& findData, const CancelFlag*) override {
        const std::string name = Utf8FromWide(findData.cFileName);
        found.push_back({Utf8FromWide(remoteDir), Utf8FromWide(localDir), name});
        if (name == cancelAt) cancel->store(1);
        return name == failAt ? failWith : ResultOk;
    }
    // The root's remoteDir is an empty string, so joining with "/" gives "/x" there and "/sub/x"
    // further down. ResultOk lets the walk go on after a refusal.
    ResultCode OnFileRefused(const WString& remoteDir, const WString&,
                             const WIN32_FIND_DATAW& findData, const WCHAR* reason) override {
        refused.push_back(Utf8FromWide(remoteDir + WS("/") + findData.cFileName) + ": " +
                          Utf8FromWide(reason));
        return ResultOk;
    }

    // The destination has a trailing "/" on purpose: the tests expect "/dest" to be handed over
    // without it.
    ResultCode Walk(FakeFileSystem& fileSystem, const ExtensionList& extensions = {}) {
        return WalkDirectory(WS("/"), WS("/dest/"), nullptr, extensions, cancel, fileSystem, 0);
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const Found& file : found) names.push_back(file.name);
        return names;
    }

    // Nothing clears these lists between walks, so a second Walk on the same Recorder appends to
    // them. Tests that compare names after another walk use a new Recorder.
    std::vector<Found> found;
    std::vector<std::string> refused;  // "path: reason"
    CancelFlag flag{0};
    // The walk is given this same pointer, so a flag raised inside OnFileFound is the one the walk
    // reads next.
    CancelFlag* cancel = &flag;
    std::string cancelAt, failAt;
    ResultCode failWith = ResultOk;
};

// One listing at a time, every listing closed, every record zeroed.
void ExpectTidyUse(const FakeFileSystem& fileSystem) {
    // With one listing open at the most, a folder's listing must be closed before a subfolder's is
    // opened. The walk thus has to remember the subfolders it saw until the listing has ended.
    EXPECT_LE(fileSystem.mostListingsOpen, 1);
    EXPECT_EQ(fileSystem.listingsOpen, 0);
    EXPECT_EQ(fileSystem.recordsNotCleared, 0);
    EXPECT_EQ(fileSystem.badHandles, 0);
}

// "/" with a.jpg, sub/ (c.jpg, deeper/ (d.JPG)), b.txt, ./, ../, other/ (e.jpeg):
// files are listed after folders, and "." and ".." are listed as folders.
void BuildMixedTree(FakeFileSystem& fileSystem) {
    // The order of these calls is the listing order. b.txt comes after sub, so handing it over
    // before c.jpg shows that files do not wait for the folders listed ahead of them.
    fileSystem.AddFile("/a.jpg");
    fileSystem.AddFolder("/sub");
    fileSystem.AddFile("/sub/c.jpg");
    fileSystem.AddFolder("/sub/deeper");
    fileSystem.AddFile("/sub/deeper/d.JPG");
    fileSystem.AddFile("/b.txt");
    fileSystem.AddFolder("/.");
    fileSystem.AddFolder("/..");
    fileSystem.AddFolder("/other");
    fileSystem.AddFile("/other/e.jpeg");
}

TEST(CollectWalk, FilesOfAFolderComeBeforeItsSubfoldersInListingOrder) {
    FakeFileSystem fileSystem;
    BuildMixedTree(fileSystem);
    Recorder recorder;
    EXPECT_EQ(recorder.Walk(fileSystem), ResultOk);

    // The root's remote folder is "" rather than "/". Each folder's subtree is finished before the
    // next sibling is entered: /sub/deeper comes before /other.
    const std::vector<Found> expected = {
        {"", "/dest", "a.jpg"},
        {"", "/dest", "b.txt"},
        {"/sub", "/dest" + kSep + "sub", "c.jpg"},
        {"/sub/deeper", "/dest" + kSep + "sub" + kSep + "deeper", "d.JPG"},
        {"/other", "/dest" + kSep + "other", "e.jpeg"},
    };
    EXPECT_EQ(recorder.found, expected);
    const std::vector<std::string> patterns = {"/*", "/sub/*", "/sub/deeper/*", "/other/*"};
    EXPECT_EQ(fileSystem.patternsListed, patterns);
    ExpectTidyUse(fileSystem);
}

TEST(CollectWalk, TypeFilterTakesOnlyListedExtensions) {
    struct Case {
        ExtensionList extensions;
        std::vector<std::string> names;
    } cases[] = {
        {{WS("JPG")}, {"a.jpg", "c.jpg", "d.JPG"}},
        {{WS("JPEG")}, {"e.jpeg"}},
        {{WS("TXT"), WS("JPEG")}, {"b.txt", "e.jpeg"}},
        {{WS("PDF")}, {}},
    };
    // The extension is compared as a whole and without regard to case: "JPG" takes d.JPG and c.jpg
    // but not e.jpeg, which needs "JPEG".
    for (const Case& c : cases) {
        FakeFileSystem fileSystem;
        BuildMixedTree(fileSystem);
        Recorder recorder;
        EXPECT_EQ(recorder.Walk(fileSystem, c.extensions), ResultOk);
        EXPECT_EQ(recorder.Names(), c.names) << Utf8FromWide(c.extensions[0]);
        // The filter applies to files alone. All four folders are still listed when no file
        // matches, as with "PDF", since a match could lie deeper.
        EXPECT_EQ(fileSystem.patternsListed.size(), 4u);
        ExpectTidyUse(fileSystem);
    }
}

TEST(CollectWalk, ExtensionsThatCannotBeTakenArePassedOver) {
    const std::string long254(254, 'a'), long255(255, 'a');
    FakeFileSystem fileSystem;
    fileSystem.AddFile("/x." + long254);  // 255 characters with the dot: taken
    fileSystem.AddFile("/y." + long255);  // 256: cannot be taken
    fileSystem.AddFile("/trailing.");
    fileSystem.AddFile("/README");
    Recorder recorder;
    // The list also holds an extension of 255 characters and an empty one. Neither may match: y's
    // extension is too long to be taken, and "trailing." and "README" have none, which must not
    // count as equal to the empty entry.
    const ExtensionList extensions = {WideFromUtf8(std::string(254, 'A')),
                                      WideFromUtf8(std::string(255, 'A')), WString()};
    EXPECT_EQ(recorder.Walk(fileSystem, extensions), ResultOk);
    EXPECT_EQ(recorder.Names(), std::vector<std::string>{"x." + long254});

    // Without a filter every one of them is a file like any other.
    Recorder unfiltered;
    EXPECT_EQ(unfiltered.Walk(fileSystem), ResultOk);
    EXPECT_EQ(unfiltered.found.size(), 4u);
}

// Names of every kind a site holds are handed over and entered; only a
// folder's own "." and ".." are no entries.
TEST(CollectWalk, EveryNameIsTakenButDotAndDotDot) {
    FakeFileSystem fileSystem;
    fileSystem.AddFolder("/.");
    fileSystem.AddFolder("/..");
    // A file may be listed under the name "." too, and it is passed over just as the folder is.
    fileSystem.AddFile("/.");
    for (const char* folder : {"/Clients, 2024", "/-drafts", "/.config"}) {
        fileSystem.AddFolder(folder);
        fileSystem.AddFile(std::string(folder) + "/[a].pdf");
    }
    const std::vector<std::string> files = {"Invoice, March.pdf", "A+B.pdf", "x=1.pdf",
                                            "Wow!.jpg", "10:30 meeting.txt", "-dash.pdf",
                                            ".hidden", "a;b<c>|d*?.txt", "back\\slash"};
    for (const std::string& name : files) fileSystem.AddFile("/" + name);
    Recorder recorder;
    EXPECT_EQ(recorder.Walk(fileSystem), ResultOk);
    // The root's nine files come first, in listing order, then one [a].pdf from each of the three
    // folders.
    std::vector<std::string> expected = files;
    expected.insert(expected.end(), {"[a].pdf", "[a].pdf", "[a].pdf"});
    EXPECT_EQ(recorder.Names(), expected);
    EXPECT_EQ(fileSystem.patternsListed,
              (std::vector<std::string>{"/*", "/Clients, 2024/*", "/-drafts/*", "/.config/*"}));
    ExpectTidyUse(fileSystem);
}

// A name is taken the first time it is listed; a later entry of another
// kind, or a file of another size, is handed over as refused, and a repeat
// of the same entry is dropped.
TEST(CollectWalk, ANameListedAgainInOneFolderIsTakenTheFirstTimeOnly) {
    const std::string byFolder = Utf8FromWide(kNameTakenByFolder);
    const std::string byFile = Utf8FromWide(kNameTakenByFile);
    struct Case {
        const char* label;
        // In listing order; a folder ends in "/", a file may end in ":size".
        std::vector<std::string> listed;
        ExtensionList extensions;
        // A name counts as taken only if its entry passed the filter, so with "JPG" the file x
        // leaves room for a folder x. A folder listed after a file of its name is neither walked
        // nor reported as refused. Of a:5, a:6 and a:5 again, the first is taken, the second is
        // refused for its size, and the third repeats the first and is dropped, leaving one
        // refusal.
        std::vector<std::string> names, patterns, refused;
    } cases[] = {
        {"a file listed twice", {"/a.jpg", "/b.jpg", "/a.jpg"}, {}, {"a.jpg", "b.jpg"}, {"/*"}, {}},
        {"a subfolder listed twice is walked once", {"/sub/", "/sub/c.jpg", "/sub/"}, {},
         {"c.jpg"}, {"/*", "/sub/*"}, {}},
        {"a file, then a folder of its name", {"/x", "/x/", "/x/y"}, {}, {"x"}, {"/*"}, {}},
        {"a folder, then a file of its name", {"/x/", "/x/y", "/x"}, {}, {"y"}, {"/*", "/x/*"},
         {"/x: " + byFolder}},
        {"a file, then one of another size", {"/a:5", "/a:6", "/a:5"}, {}, {"a"}, {"/*"},
         {"/a: " + byFile}},
        {"the same name in two folders", {"/a.jpg", "/sub/", "/sub/a.jpg"}, {},
         {"a.jpg", "a.jpg"}, {"/*", "/sub/*"}, {}},
        {"a file the filter refused leaves its name free", {"/x", "/x/", "/x/y.jpg"},
         {WS("JPG")}, {"y.jpg"}, {"/*", "/x/*"}, {}},
        {"a file the filter refused is not refused again", {"/x/", "/x"}, {WS("JPG")}, {},
         {"/*", "/x/*"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeFileSystem fileSystem;
        for (const std::string& path : c.listed) {
            // "/a:5" becomes the file /a of size 5. The split is at the first colon, so names in
            // this table cannot hold a colon of their own.
            const std::size_t colon = path.find(':');
            if (path.back() == '/')
                fileSystem.AddFolder(path.substr(0, path.size() - 1));
            else if (colon != std::string::npos)
                fileSystem.AddFile(path.substr(0, colon), 0, TimePrecision::Second,
                                   std::stoull(path.substr(colon + 1)));
            else
                fileSystem.AddFile(path);
        }
        Recorder recorder;
        EXPECT_EQ(recorder.Walk(fileSystem, c.extensions), ResultOk);
        EXPECT_EQ(recorder.Names(), c.names);
        EXPECT_EQ(recorder.refused, c.refused);
        EXPECT_EQ(fileSystem.patternsListed, c.patterns);
        ExpectTidyUse(fileSystem);
    }
}

// The root and `levels - 1` folders below it, one file in each.
void BuildChain(FakeFileSystem& fileSystem, int levels) {
    // Three levels give /f0, /d/f1 and /d/d/f2: the number in a file's name is its depth below the
    // root.
    std::string folder;
    fileSystem.AddFile("/f0");
    for (int level = 1; level < levels; ++level) {
        folder += "/d";
        fileSystem.AddFolder(folder);
        fileSystem.AddFile(folder + "/f" + std::to_string(level));
    }
}

TEST(CollectWalk, ThirtyTwoLevelsAreWalkedAndAThirtyThirdFails) {
    FakeFileSystem full;
    // The root counts as a level, so the files run from f0 to f31 and the deepest folder lies 31
    // below the root.
    BuildChain(full, kMaxWalkDepth);
    Recorder recorder;
    EXPECT_EQ(recorder.Walk(full), ResultOk);
    ASSERT_EQ(recorder.found.size(), 32u);
    EXPECT_EQ(recorder.found.back().name, "f31");
    EXPECT_EQ(full.patternsListed.size(), 32u);

    FakeFileSystem tooDeep;
    // One more level adds a folder whose listing must not be opened: the patterns stay at 32 and
    // f32 is not handed over.
    BuildChain(tooDeep, kMaxWalkDepth + 1);
    Recorder deepRecorder;
    EXPECT_EQ(deepRecorder.Walk(tooDeep), ResultTreeTooDeep);
    // Every shallower level was listed and handed over before the walk failed.
    EXPECT_EQ(deepRecorder.found, recorder.found);
    EXPECT_EQ(tooDeep.patternsListed.size(), 32u);
    ExpectTidyUse(tooDeep);
}

TEST(CollectWalk, CancelSetBeforeTheWalkHandsNothingOver) {
    FakeFileSystem fileSystem;
    BuildMixedTree(fileSystem);
    Recorder recorder;
    recorder.flag = 1;
    EXPECT_EQ(recorder.Walk(fileSystem), ResultCancelled);
    EXPECT_TRUE(recorder.found.empty());
    // The root's listing is already open when the flag is first read, so its pattern is recorded
    // although no entry is handed over. The listing must still be closed on this way out.
    EXPECT_EQ(fileSystem.patternsListed, std::vector<std::string>{"/*"});
    ExpectTidyUse(fileSystem);

    // A root without entries opens no listing, so the flag is never read.
    FakeFileSystem empty;
    Recorder emptyRecorder;
    emptyRecorder.flag = 1;
    EXPECT_EQ(emptyRecorder.Walk(empty), ResultOk);
}

TEST(CollectWalk, CancelOrFailureDuringTheWalkStopsEveryLevel) {
    // "/" with r, A/ (a1, a2), z, B/ (b1).
    auto build = [](FakeFileSystem& fileSystem) {
        // z is listed after A but handed over before a1, since A is entered once the root's
        // listing has ended. Stopping at a1 must keep back both a2, in the same folder, and B, one
        // level up.
        fileSystem.AddFile("/r");
        fileSystem.AddFolder("/A");
        fileSystem.AddFile("/A/a1");
        fileSystem.AddFile("/A/a2");
        fileSystem.AddFile("/z");
        fileSystem.AddFolder("/B");
        fileSystem.AddFile("/B/b1");
    };
    struct Case {
        const char* stopAt;
        bool cancel;  // else the receiver fails
        ResultCode result;
        std::vector<std::string> names, patterns;
    } cases[] = {
        // The flag is read before the next entry, a folder, which is not recorded.
        {"r", true, ResultCancelled, {"r"}, {"/*"}},
        {"a1", true, ResultCancelled, {"r", "z", "a1"}, {"/*", "/A/*"}},
        {"a1", false, ResultNoFileDateFolder, {"r", "z", "a1"}, {"/*", "/A/*"}},
        {"z", false, ResultNoFileDateFolder, {"r", "z"}, {"/*"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stopAt) + (c.cancel ? " cancel" : " fail"));
        FakeFileSystem fileSystem;
        build(fileSystem);
        Recorder recorder;
        (c.cancel ? recorder.cancelAt : recorder.failAt) = c.stopAt;
        // Set in the cancel cases too, where failAt stays empty and the value is not used. The
        // walk must pass the receiver's own code up through the levels unchanged.
        recorder.failWith = ResultNoFileDateFolder;
        EXPECT_EQ(recorder.Walk(fileSystem), c.result);
        EXPECT_EQ(recorder.Names(), c.names);
        EXPECT_EQ(fileSystem.patternsListed, c.patterns);
        ExpectTidyUse(fileSystem);
    }
}

TEST(CollectWalk, BoundsOnEntriesPerListingAndInTotalAndOnNamesKept) {
    // "/" with r, A/ (a1, a2, a3), z: the root lists 3 entries, A 3, in all 6.
    // The names kept come to 16 bytes at the most: r, A and z, then A's
    // name gone once the walk is in it, and a1, a2 and a3.
    auto build = [](FakeFileSystem& fileSystem) {
        fileSystem.AddFile("/r");
        fileSystem.AddFolder("/A");
        fileSystem.AddFile("/A/a1");
        fileSystem.AddFile("/A/a2");
        fileSystem.AddFile("/A/a3");
        fileSystem.AddFile("/z");
    };
    struct Case {
        std::uint64_t perListing, inTotal;
        ResultCode result;
        std::vector<std::string> names;
        std::string reason;
        // Cases that leave this out run under the ordinary limit, so the two entry counts alone
        // decide them.
        std::uint64_t nameBytes = MaxNameBytesPerJob;
    } cases[] = {
        {3, 6, ResultOk, {"r", "z", "a1", "a2", "a3"}, ""},
        {2, 6, ResultListingTooLarge, {"r"},
         "The listing of / holds more than 2 entries, the most one folder may list."},
        {3, 5, ResultTooManyEntries, {"r", "z", "a1", "a2"},
         "The site lists more than 5 entries, the most one job may list; the walk stopped in /A."},
        {1, 1, ResultListingTooLarge, {"r"},
         "The listing of / holds more than 1 entries, the most one folder may list."},
        {0, 6, ResultListingTooLarge, {},
         "The listing of / holds more than 0 entries, the most one folder may list."},
        {3, 6, ResultOk, {"r", "z", "a1", "a2", "a3"}, "", 16},
        {3, 6, ResultNamesTooLarge, {"r", "z", "a1", "a2"},
         "The names of the files to fetch and the folders to walk pass 15 bytes, the most one "
         "job may keep; the walk stopped in /A.",
         15},
        {3, 6, ResultNamesTooLarge, {"r"},
         "The names of the files to fetch and the folders to walk pass 5 bytes, the most one job "
         "may keep; the walk stopped in /.",
         5},
    };
    // Names are counted at two bytes a character. r, A and z make 6; entering A gives back 2,
    // leaving 4; a1, a2 and a3 raise it to 8, 12 and 16. A limit of 15 therefore stops at a3 and a
    // limit of 5 at z. Reaching a limit exactly is allowed; the entry that passes it is not handed
    // over. When one entry passes both entry limits, as A does with {1, 1}, the listing's limit is
    // reported.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.perListing) + " per listing, " + std::to_string(c.inTotal) +
                     " in all, " + std::to_string(c.nameBytes) + " bytes of names");
        FakeFileSystem fileSystem;
        build(fileSystem);
        Recorder recorder;
        recorder.bounds = {c.perListing, c.inTotal, c.nameBytes};
        EXPECT_EQ(recorder.Walk(fileSystem), c.result);
        EXPECT_EQ(recorder.Names(), c.names);
        EXPECT_EQ(Utf8FromWide(recorder.StopReason()), c.reason);
        ExpectTidyUse(fileSystem);
    }

    // The count starts anew with every walk, and so does the reason.
    FakeFileSystem fileSystem;
    build(fileSystem);
    Recorder recorder;
    recorder.bounds = {3, 6};
    EXPECT_EQ(recorder.Walk(fileSystem), ResultOk);
    // Had the count carried over, this walk would reach 12 entries against a limit of 6 and fail.
    EXPECT_EQ(recorder.Walk(fileSystem), ResultOk);
    recorder.bounds = {2, 6};
    EXPECT_EQ(recorder.Walk(fileSystem), ResultListingTooLarge);
    recorder.bounds = {3, 6};
    EXPECT_EQ(recorder.Walk(fileSystem), ResultOk);
    // The failed walk before left a reason behind; a later walk that succeeds must clear it.
    EXPECT_TRUE(recorder.StopReason().empty());
}

TEST(CollectWalk, ExtensionKey) {
    const std::string ext254(254, 'q'), ext255(255, 'q');
    struct Case {
        const char* label;
        std::string name;
        bool formed;
        // The key is what follows the last dot, with ASCII letters in upper case. A dot followed
        // later by a slash or backslash belongs to a folder's name and gives no extension. Having
        // no extension still counts as formed, with an empty key; only the overlong extension is
        // not formed.
        std::string key;
    } cases[] = {
        {"lower case", "photo.jpg", true, "JPG"},
        {"mixed case", "Photo.JpG", true, "JPG"},
        {"several dots", "scan.tar.tif", true, "TIF"},
        {"no dot", "README", true, ""},
        {"trailing dot", "name.", true, ""},
        {"only dots after the name", "name...", true, ""},
        {"dots before the extension", "name..jpg", true, "JPG"},
        {"hidden file", ".profile", true, "PROFILE"},
        {"dot before a backslash", "a.b\\c", true, ""},
        {"dot before a slash", "a.b/c", true, ""},
        {"drive letter", "C:x.jpg", true, "JPG"},
        {"second character colon hides a first dot", ".:jpg", true, ""},
        {"non-ASCII letters stay as they are", "bild.j\xC3\xA9p\xC3\x89", true, "J\xC3\xA9P\xC3\x89"},
        {"255 characters with the dot", "x." + ext254, true, std::string(254, 'Q')},
        {"256 characters with the dot", "x." + ext255, false, ""},
    };
    for (const Case& c : cases) {
        // Starting from "stale" shows that an empty key is really written, not just left as it
        // was.
        WString key = WS("stale");
        EXPECT_EQ(ExtensionKey(WideFromUtf8(c.name), &key), c.formed) << c.label;
        // What the key holds after a failure is not checked, so callers should not rely on it.
        if (c.formed) {
            EXPECT_EQ(Utf8FromWide(key), c.key) << c.label;
        }
    }
}

// The start folder is listed as written: "*", "?", "\\?\" and "\" are
// characters of its names; only trailing "/" go.
TEST(CollectWalk, TheStartFolderIsListedAsWritten) {
    struct Case {
        const char* start;
        std::string listed;
    } cases[] = {
        {"/", "/*"},           {"", "/*"},
        {"/star*", "/star*/*"}, {"/star*//", "/star*/*"},
        {"/data?", "/data?/*"}, {"/a\\", "/a\\/*"},
        {"/\\\\?\\x", "/\\\\?\\x/*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        FakeFileSystem fileSystem;
        Recorder recorder;
        // Called directly because Walk always starts at "/". The file system is empty, so the
        // start folder's pattern is the only one that can be recorded.
        EXPECT_EQ(recorder.WalkDirectory(WideFromUtf8(c.start), WS("/dest"), nullptr, {},
                                         recorder.cancel, fileSystem, 0),
                  ResultOk);
        EXPECT_EQ(fileSystem.patternsListed, std::vector<std::string>{c.listed});
    }
}

// On POSIX "?", "*" and "\" are name characters: only trailing "/" go, and
// the walk writes into the folder that the destination checks made.
TEST(CollectWalk, CleanUpLocalPathKeepsNameCharacters) {
    // "/" becomes an empty string, so that adding a separator and a name gives "/name" and not
    // "//name". A backslash at the end stays, as it is part of the name.
    struct Case {
        WString path, cleaned;
    } cases[] = {
        {WS("/"), WS("")},
        {WS("/data//"), WS("/data")},
        {WS("/data/*?"), WS("/data/*?")},
        {WS("?"), WS("?")},
        {WS("/data\\"), WS("/data\\")},
        {WS("\\\\?\\/data/"), WS("\\\\?\\/data")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8FromWide(CleanUpLocalPath(c.path)), Utf8FromWide(c.cleaned))
            << Utf8FromWide(c.path);
    }
}

}  // namespace
