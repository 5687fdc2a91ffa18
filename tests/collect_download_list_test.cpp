// The download list keeps entries compactly yet hands out each one whole:
// its two paths as they were given, and the record's name, attributes, size
// and last-write time.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "collect/download_list.h"
#include "platform/strings.h"

namespace {

using platform::Utf8FromWide;
using platform::WideFromUtf8;

// Puts entries into a DownloadList and compares what comes out with what went in, field by field.
// The sample entries are built once and shared by the tests; their order matters, since they stay
// in a folder, leave it and return to it, which is where a list that shares folders between
// entries could mix them up. Other tests cover record fields that are not kept, the time precision
// and reuse after clear.
const WString kSep = LOCAL_SEPARATOR;

// Puts a separator before each part, so {"sub", "d.png"} gives /dest, sub and d.png joined by two
// separators.
WString Local(std::initializer_list<const char*> parts) {
    WString path = WS("/dest");
    for (const char* part : parts) path += kSep + WideFromUtf8(part);
    return path;
}

DownloadEntry Entry(const WString& remote, const WString& local, std::uint64_t size,
                    std::uint64_t lastWrite, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    // The empty braces zero the whole record. The name copied in below relies on this for its
    // terminator, and ExpectSame compares the array to its last element.
    DownloadEntry entry{remote, local, {}};
    entry.remoteFindData.dwFileAttributes = attributes;
    SetFileSize(&entry.remoteFindData, size);
    entry.remoteFindData.ftLastWriteTime = U64ToFileTime(lastWrite);
    // Without a slash, rfind returns npos, and adding 1 wraps to 0, so "plain" is taken whole. A
    // path ending in a slash gives an empty name.
    const WString name = remote.substr(remote.rfind(WCHAR('/')) + 1);
    // Stops one short of the array, because copy writes no terminator. With a MAX_PATH of 260, the
    // 300-letter name is cut to 259 letters.
    name.copy(entry.remoteFindData.cFileName, std::min<size_t>(name.size(), MAX_PATH - 1));
    return entry;
}

struct Case {
    const char* label;
    DownloadEntry entry;
};

// Must be defined before kCases, which uses it while the file's globals are initialised in order.
const WString kLongName(300, WCHAR('n'));

// The entries the walk gives in every folder mode, and some it never gives.
const Case kCases[] = {
    {"root file", Entry(WS("/a.jpg"), Local({"a.jpg"}), 1, 133000000000000000)},
    {"nested file", Entry(WS("/sub/deeper/b c.png"), Local({"sub", "deeper", "b c.png"}),
                          5000000000, 1)},
    {"same folder again", Entry(WS("/sub/deeper/d.png"), Local({"sub", "deeper", "d.png"}), 2, 2)},
    {"date folder", Entry(WS("/sub/scan.pdf"), Local({"20110520", "scan.pdf"}), 3, 3)},
    {"same name, other folder, same place",
     Entry(WS("/other/scan.pdf"), Local({"20110520", "scan.pdf"}), 4, 4)},
    {"back to an earlier folder",
     Entry(WS("/sub/deeper/e.png"), Local({"sub", "deeper", "e.png"}), 5, 5)},
    {"non-ASCII", Entry(WideFromUtf8("/Fotos \xc3\xa4/\xf0\x9f\x93\xb7 \xe6\x97\xa5.tif"),
                        Local({"Fotos \xc3\xa4", "\xf0\x9f\x93\xb7 \xe6\x97\xa5.tif"}), 6, 6)},
    {"local name differs", Entry(WS("/a/x.txt"), WS("/elsewhere/y.txt"), 7, 7)},
    {"remote path without a folder", Entry(WS("plain"), WS("plain copy"), 8, 8)},
    {"empty name", Entry(WS("/sub/"), WS("/dest") + kSep, 9, 9)},
    {"name longer than a record holds",
     Entry(WS("/long/") + kLongName, Local({"long"}) + kSep + kLongName, 10, 10)},
    {"folder attribute", Entry(WS("/f"), Local({"f"}), 0, 11, FILE_ATTRIBUTE_DIRECTORY)},
};

void ExpectSame(const DownloadEntry& got, const DownloadEntry& want, const char* label) {
    SCOPED_TRACE(label);
    EXPECT_EQ(Utf8FromWide(got.remotePath), Utf8FromWide(want.remotePath));
    EXPECT_EQ(Utf8FromWide(got.localPath), Utf8FromWide(want.localPath));
    const WIN32_FIND_DATAW &g = got.remoteFindData, &w = want.remoteFindData;
    EXPECT_EQ(g.dwFileAttributes, w.dwFileAttributes);
    // The size is split into two 32-bit halves: 5000000000 is 1 in the high half and 705032704 in
    // the low one.
    EXPECT_EQ(g.nFileSizeHigh, w.nFileSizeHigh);
    EXPECT_EQ(g.nFileSizeLow, w.nFileSizeLow);
    EXPECT_EQ(FileTimeToU64(g.ftLastWriteTime), FileTimeToU64(w.ftLastWriteTime));
    // The name as the record holds it, terminated, the rest of the array zero.
    EXPECT_EQ(std::memcmp(g.cFileName, w.cFileName, sizeof g.cFileName), 0)
        << Utf8FromWide(g.cFileName) << " != " << Utf8FromWide(w.cFileName);
}

TEST(DownloadList, HandsOutEveryEntryAsItWasGiven) {
    DownloadList list;
    // All entries go in before the first is read, so a later one that disturbs an earlier one is
    // noticed.
    for (const Case& c : kCases) list.push_back(c.entry);
    ASSERT_EQ(list.size(), std::size(kCases));
    size_t i = 0;
    for (const DownloadEntry& entry : list) {
        ExpectSame(entry, kCases[i].entry, kCases[i].label);
        ExpectSame(list[i], kCases[i].entry, kCases[i].label);
        ExpectSame(list.at(i), kCases[i].entry, kCases[i].label);
        ++i;
    }
    EXPECT_EQ(i, std::size(kCases));
    // Index 10 is the case with the overlong name; a case inserted before it moves the index.
    EXPECT_EQ(list[10].remoteFindData.cFileName[MAX_PATH - 1], 0) << "cut, terminated";
    EXPECT_THROW(list.at(std::size(kCases)), std::out_of_range);
}

TEST(DownloadList, KeepsOfTheRecordWhatADownloadUses) {
    DownloadEntry given = Entry(WS("/a.jpg"), Local({"a.jpg"}), 1, 2);
    given.remoteFindData.ftCreationTime = U64ToFileTime(3);
    given.remoteFindData.ftLastAccessTime = U64ToFileTime(4);
    given.remoteFindData.dwReserved0 = 5;
    given.remoteFindData.cAlternateFileName[0] = WCHAR('A');
    DownloadList list{given};
    const WIN32_FIND_DATAW record = list[0].remoteFindData;
    EXPECT_EQ(FileTimeToU64(record.ftCreationTime), 0u);
    EXPECT_EQ(FileTimeToU64(record.ftLastAccessTime), 0u);
    EXPECT_EQ(record.dwReserved0, 0u);
    EXPECT_EQ(record.cAlternateFileName[0], 0);
    ExpectSame(list[0], Entry(WS("/a.jpg"), Local({"a.jpg"}), 1, 2), "the rest as given");
}

// How much of the time was listed comes back with each entry, beside the
// folders it shares with the entries before it.
TEST(DownloadList, KeepsHowMuchOfTheTimeWasListed) {
    // The entries differ only in precision, and Day returns after other values, so a precision
    // kept once per shared folder would fail.
    const TimePrecision precisions[] = {TimePrecision::Day, TimePrecision::Minute,
                                        TimePrecision::Second, TimePrecision::Day};
    DownloadList list;
    for (TimePrecision precision : precisions) {
        DownloadEntry entry = Entry(WS("/sub/a.jpg"), Local({"sub", "a.jpg"}), 1, 2);
        SetListedTimePrecision(&entry.remoteFindData, precision);
        list.push_back(entry);
    }
    for (std::size_t i = 0; i < std::size(precisions); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ListedTimePrecision(list[i].remoteFindData), precisions[i]);
        ExpectSame(list[i], Entry(WS("/sub/a.jpg"), Local({"sub", "a.jpg"}), 1, 2), "the rest");
    }
}

// The entry added after clear lies in folders other than the first two, so its paths come out
// wrong if old folder data is still used.
TEST(DownloadList, ClearStartsAnew) {
    DownloadList list{kCases[0].entry, kCases[1].entry};
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(list.begin() == list.end());
    list.push_back(kCases[3].entry);
    ASSERT_EQ(list.size(), 1u);
    ExpectSame(list[0], kCases[3].entry, "after clear");
}

}  // namespace
