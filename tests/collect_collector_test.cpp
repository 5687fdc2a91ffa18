// The collector: local paths of the folder modes, the type filter as the job
// sets it, and the newer-only rule against real local files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include "collect/correct_file.h"
#include "platform/strings.h"
#include "support/fake_file_system.h"
#include "support/file_time.h"
#include "support/local_date.h"
#include "support/scoped_env.h"
#include "support/test_files.h"
#include "support/test_locales.h"

namespace {

using platform::Utf8FromWide;
using platform::WideFromUtf8;

// The separator is converted to UTF-8 once, so that expected paths can be built by joining
// ordinary strings.
const std::string kSep = Utf8FromWide(LOCAL_SEPARATOR);
const std::uint64_t kMay20At1000 = TicksFromUnix(1305885600);  // 2011-05-20 10:00 UTC
// The two times share a month but not a day, so month folders put both files in 052011 while day
// folders split them into 05202011 and 05232011.
const std::uint64_t kMay23At2330 = TicksFromUnix(1306193400);  // 2011-05-23 23:30 UTC

// A UTF-8 copy of the two paths of a DownloadEntry. The defaulted comparison lets whole lists be
// compared with EXPECT_EQ.
struct Entry {
    std::string remotePath, localPath;
    bool operator==(const Entry&) const = default;
};

// GoogleTest finds this operator through the type's namespace and uses it to print both lists when
// a comparison fails, instead of dumping raw bytes.
std::ostream& operator<<(std::ostream& out, const Entry& entry) {
    return out << "{" << entry.remotePath << ", " << entry.localPath << "}";
}

// The order of downloadList is kept, so tests that compare against the result also check the order
// in which the walk met the files.
std::vector<Entry> Entries(const CCorrectFile& collector) {
    std::vector<Entry> entries;
    for (const DownloadEntry& entry : collector.downloadList) {
        entries.push_back({Utf8FromWide(entry.remotePath), Utf8FromWide(entry.localPath)});
    }
    return entries;
}

// Fields left out are zero, so a test spells out just the options it is about.
DownloadOptions Options(std::uint32_t folderMode, std::uint32_t optionFlags,
                        std::uint32_t fileTypeMask = 0, std::uint32_t overwriteMode = 0) {
    return DownloadOptions{folderMode, optionFlags, fileTypeMask, overwriteMode};
}

// Today in the "C" locale's order, taken twice so that midnight cannot split it.
std::string TodayMonthFirst() {
    for (;;) {
        const std::string first = LocalDateNow("%m%d%Y");
        if (LocalDateNow("%m%d%Y") == first) return first;
    }
}

// The "C" locale names the month first: pictures "MMddyyyy" and "MMyyyy".
class CollectCollector : public testing::Test {
protected:
    // The walk starts at the remote root, and its outcome stays in the collector member. A second
    // call in the same test therefore reuses that collector, which is how the tests see that old
    // results are replaced.
    ResultCode Collect(const std::string& destination, const DownloadOptions& options) {
        return collector.CollectFiles(WS("/"), WideFromUtf8(destination), options, fileSystem,
                                      &cancel);
    }

    // Members are constructed in order, so the locale and the zone are set before the file system
    // and the collector exist. The zone matters for day folders: 23:30 UTC on May 23 would already
    // be May 24 on a clock one hour east.
    ScopedEnv all_{"LC_ALL", "C"};
    ScopedEnv zone_{"TZ", "UTC0"};
    FakeFileSystem fileSystem;
    CCorrectFile collector;
    CancelFlag cancel{0};
};

TEST_F(CollectCollector, LocalPathsOfTheFolderModes) {
    fileSystem.AddFile("/a.jpg", kMay20At1000);
    fileSystem.AddFolder("/sub");
    fileSystem.AddFile("/sub/b.png", kMay23At2330);
    const std::string today = TodayMonthFirst();
    const std::string d = "/dest" + kSep;

    struct Case {
        const char* label;
        std::string destination;
        DownloadOptions options;
        // The expected localBaseFolder and dateFolderPattern. The base has no trailing separator
        // even when the destination was given with one or two, and it includes today's folder in
        // the one row where that option takes effect.
        std::string base, pattern;
        std::vector<Entry> entries;
    } cases[] = {
        {"tree", "/dest" + kSep, Options(FolderTree, 0), "/dest", "MMddyyyy",
         {{"/a.jpg", d + "a.jpg"}, {"/sub/b.png", d + "sub" + kSep + "b.png"}}},
        {"tree in today's folder: only trailing separators go, ? * and \\ are name characters",
         "/dest" + kSep + "*?\\" + kSep + kSep, Options(FolderTree, OptionUseTodayFolder),
         d + "*?\\" + kSep + today, "MMddyyyy",
         {{"/a.jpg", d + "*?\\" + kSep + today + kSep + "a.jpg"},
          {"/sub/b.png", d + "*?\\" + kSep + today + kSep + "sub" + kSep + "b.png"}}},
        {"month folders ignore today's folder", "/dest", Options(FolderByMonth, 0xFF),
         "/dest", "MMyyyy",
         {{"/a.jpg", d + "052011" + kSep + "a.jpg"}, {"/sub/b.png", d + "052011" + kSep + "b.png"}}},
        {"day folders ignore today's folder", "/dest", Options(FolderByDay, OptionUseTodayFolder),
         "/dest", "MMddyyyy",
         {{"/a.jpg", d + "05202011" + kSep + "a.jpg"},
          {"/sub/b.png", d + "05232011" + kSep + "b.png"}}},
    };
    // One collector runs all the rows, so paths or patterns left over from the row before would
    // show up as a mismatch here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Collect(c.destination, c.options), ResultOk);
        EXPECT_EQ(Utf8FromWide(collector.localBaseFolder), c.base);
        EXPECT_EQ(Utf8FromWide(collector.dateFolderPattern), c.pattern);
        EXPECT_EQ(Entries(collector), c.entries);
    }
    // Each entry keeps the listed record whole.
    const WIN32_FIND_DATAW& record = collector.downloadList.at(1).remoteFindData;
    // The collector still holds the last row's list, where index 1 is /sub/b.png. The record keeps
    // the bare name although the entry's paths carry the folders.
    EXPECT_EQ(Utf8FromWide(record.cFileName), "b.png");
    EXPECT_EQ(FileTimeToU64(record.ftLastWriteTime), kMay23At2330);
}

TEST_F(CollectCollector, TypeFilterAsTheOptionsSetIt) {
    fileSystem.AddFile("/a.jpg");
    fileSystem.AddFile("/b.txt");
    fileSystem.AddFolder("/sub");
    fileSystem.AddFile("/sub/c.JPEG");
    struct Case {
        const char* label;
        // Byte 1 is bits 8 to 15, the mask 0xFF00. The value 0x10000 is bit 16, just above it, so
        // that row behaves as if the filter were off.
        std::uint32_t optionFlags, fileTypeMask;
        std::vector<std::string> names;
        // The mask the collector holds after the run: zero when the filter is off, whatever was
        // passed, and otherwise the mask unchanged, even when its bits name no type.
        std::uint32_t maskKept;
    } cases[] = {
        {"filter off ignores the mask", 0, FileTypeJpg, {"a.jpg", "b.txt", "c.JPEG"}, 0},
        {"only byte 1 switches the filter", 0x10000, FileTypeJpg, {"a.jpg", "b.txt", "c.JPEG"}, 0},
        {"filter on", OptionFilterByType, FileTypeJpg, {"a.jpg"}, FileTypeJpg},
        {"any bit of byte 1", 0xFF00, FileTypeJpeg | FileTypePdf, {"c.JPEG"}, 0x108},
        {"bits that name no type filter nothing", OptionFilterByType, 0x040,
         {"a.jpg", "b.txt", "c.JPEG"}, 0x040},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Collect("/dest", Options(FolderTree, c.optionFlags, c.fileTypeMask)), ResultOk);
        std::vector<std::string> names;
        for (const DownloadEntry& entry : collector.downloadList) {
            names.push_back(Utf8FromWide(entry.remoteFindData.cFileName));
        }
        // Names show that matching ignores case but not spelling: c.JPEG passes the jpeg type,
        // while the jpg type takes a.jpg and leaves c.JPEG out.
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(collector.options.fileTypeMask, c.maskKept);
    }

    // A filter with an empty mask lists nothing on the server, and the
    // previous run's list is gone all the same.
    fileSystem.patternsListed.clear();
    EXPECT_EQ(Collect("/dest", Options(FolderTree, OptionFilterByType | OptionUseTodayFolder, 0)),
              ResultOk);
    EXPECT_TRUE(collector.downloadList.empty());
    // Today's folder was asked for, yet the base stays empty: with nothing to collect, the run
    // ends with ResultOk and leaves no local base behind.
    EXPECT_TRUE(collector.localBaseFolder.empty());
    EXPECT_TRUE(fileSystem.patternsListed.empty());
}

TEST_F(CollectCollector, AFileWithoutADateFolderStopsTheWalk) {
    fileSystem.AddFile("/a.jpg", kMay20At1000);
    fileSystem.AddFile("/never.jpg", ~0ull);  // beyond any calendar
    fileSystem.AddFile("/c.jpg", kMay20At1000);
    fileSystem.AddFolder("/sub");
    fileSystem.AddFile("/sub/d.jpg", kMay20At1000);
    // Day folders need a calendar date for each file, and the second file has none. The walk stops
    // there with an error, but the entry already collected before it stays in the list.
    EXPECT_EQ(Collect("/dest", Options(FolderByDay, 0)), ResultNoFileDateFolder);
    EXPECT_EQ(Entries(collector),
              (std::vector<Entry>{{"/a.jpg", "/dest" + kSep + "05202011" + kSep + "a.jpg"}}));
    // Just the root was listed: the error came while handling its entries, so /sub was never
    // opened.
    EXPECT_EQ(fileSystem.patternsListed, std::vector<std::string>{"/*"});

    // The tree keeps no date folders, so the same file is taken there.
    EXPECT_EQ(Collect("/dest", Options(FolderTree, 0)), ResultOk);
    // All four files are taken, the one without a usable date among them.
    EXPECT_EQ(collector.downloadList.size(), 4u);
}

TEST_F(CollectCollector, ALocaleWithoutADateOrderFailsBeforeListing) {
    TestLocales locales({TestLocales::kWeekday});
    ASSERT_TRUE(locales.Built(TestLocales::kWeekday));
    // This overrides the fixture's "C" locale and must come after the locale is built. The ASSERT
    // above stops the test when it could not be, since the rows below depend on that locale being
    // found.
    ScopedEnv weekday("LC_ALL", "weekday.UTF-8");
    fileSystem.AddFile("/a.jpg");
    // The tree mode fails too, although it was not asked for today's folder, because the date
    // pattern is worked out before the mode matters.
    for (std::uint32_t mode : {FolderTree, FolderByMonth, FolderByDay}) {
        EXPECT_EQ(Collect("/dest", Options(mode, 0)), ResultNoDateFolder) << mode;
        EXPECT_TRUE(collector.downloadList.empty());
        EXPECT_TRUE(fileSystem.patternsListed.empty());
        EXPECT_TRUE(collector.dateFolderPattern.empty());
    }
}

// Creates a file or a folder at `path` with the last-write time `ticks`.
void MakeLocal(const std::string& path, bool folder, std::uint64_t ticks) {
    // The ASSERT macros return from the enclosing function, which is why this helper returns void;
    // a failure here ends the helper and is still recorded against the test.
    if (folder) {
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
    } else {
        WriteFile(path, "local");
    }
    // The time is set last, because writing the file would itself move its last-write time. The
    // first slot is the access time, left alone by UTIME_OMIT; the second is the last-write time.
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(UnixFromTicks(ticks));
    // A tick is 100 ns, so the ticks beyond the whole second times 100 give the nanoseconds. This
    // keeps a difference of a single tick, which the newer-only test relies on.
    times[1].tv_nsec = long(ticks % kFileTimeTicksPerSecond * 100);
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST_F(CollectCollector, NewerOnlyTakesFilesLaterThanTheLocalEntry) {
    // Times are built from two 32-bit halves so that the rows can catch a comparison that looks at
    // one half alone, or that takes the low half as signed: 0x80000000 would then be negative and
    // seem earlier than 0x10.
    const std::uint64_t high = 0x01CC1234ull << 32;  // in 2011
    const std::uint64_t lowWord = 0xFFFFFFFFull;
    enum Local { None, File, Folder };
    struct Case {
        const char* name;
        Local local;
        std::uint64_t localTicks, remoteTicks;
        bool taken;
    } cases[] = {
        {"equal", File, high | 0x100, high | 0x100, false},
        {"local one tick earlier", File, high | 0x100, high | 0x101, true},
        {"local one tick later", File, high | 0x101, high | 0x100, false},
        {"same high word, remote low word with its top bit", File, high | 0x10, high | 0x80000000,
         true},
        {"remote high word greater, low word smaller", File, high | (lowWord - 0x10),
         high + (1ull << 32) + 0x10, true},
        {"remote high word smaller, low word greater", File, high | 0x10,
         high - (1ull << 32) + (lowWord - 0x10), false},
        {"no local entry", None, 0, high, true},
        {"local folder later", Folder, high + kFileTimeTicksPerSecond, high, false},
        {"local folder earlier", Folder, high - 1, high, true},
    };
    // Both expected lists are filled in the order the files are added, which is also the order
    // they are collected in, so plain equality is enough.
    TempDir destination;
    std::vector<std::string> newer, all;
    for (const Case& c : cases) {
        fileSystem.AddFile(std::string("/") + c.name, c.remoteTicks);
        // A local folder can hold the name as well, and its last-write time counts just as a
        // file's does. With None nothing is created, and the remote file has to be taken.
        if (c.local != None) MakeLocal(destination / c.name, c.local == Folder, c.localTicks);
        all.push_back(c.name);
        if (c.taken) newer.push_back(c.name);
    }
    auto collected = [&](std::uint32_t overwriteMode) {
        EXPECT_EQ(Collect(destination.path(), Options(FolderTree, 0, 0, overwriteMode)), ResultOk);
        std::vector<std::string> names;
        for (const DownloadEntry& entry : collector.downloadList) {
            names.push_back(Utf8FromWide(entry.remoteFindData.cFileName));
        }
        return names;
    };
    EXPECT_EQ(collected(OverwriteIfNewer), newer);
    // In the other two modes the local entries play no part in collecting: every remote file is
    // listed, older ones and equal ones included.
    EXPECT_EQ(collected(OverwriteAsk), all);
    EXPECT_EQ(collected(OverwriteAlways), all);
}

// Under "newer" a local file whose size is not the listed one is no current
// copy, whatever its time; a size of 0 may be no size at all, and a folder has none.
TEST_F(CollectCollector, NewerTakesACopyOfAnotherSizeThanListed) {
    const std::uint64_t listed = TicksFromUnix(1709640000);
    const std::uint64_t later = listed + 3600 * kFileTimeTicksPerSecond;
    TempDir destination;
    struct Case {
        const char* name;
        std::uint64_t listedSize;
        std::string local;  // written with a later time than listed
        bool taken;
    } cases[] = {
        {"same size", 8, "12345678", false},
        {"grown on the server", 8000, "12345678", true},
        {"shrunk on the server", 2, "12345678", true},
        {"listed without a size", 0, "12345678", false},
    };
    std::vector<std::string> taken;
    for (const Case& c : cases) {
        fileSystem.AddFile(std::string("/") + c.name, listed, TimePrecision::Minute, c.listedSize);
        WriteFile(destination / c.name, c.local);
        SetFileTime(destination / c.name, UnixFromTicks(later));
        if (c.taken) taken.push_back(c.name);
    }
    EXPECT_EQ(Collect(destination.path(), Options(FolderTree, 0, 0, OverwriteIfNewer)), ResultOk);
    std::vector<std::string> names;
    for (const DownloadEntry& entry : collector.downloadList)
        names.push_back(Utf8FromWide(entry.remoteFindData.cFileName));
    EXPECT_EQ(names, taken);
}

// In the tree, the folders that bring no file and no folder to walk are
// kept to be made; the date folders keep none.
TEST_F(CollectCollector, EmptyFoldersOfTheTreeAreKept) {
    fileSystem.AddFolder("/empty");
    fileSystem.AddFolder("/mixed");
    fileSystem.AddFile("/mixed/a.jpg");
    fileSystem.AddFolder("/mixed/only text");
    fileSystem.AddFile("/mixed/only text/b.txt");
    fileSystem.AddFolder("/parent");
    fileSystem.AddFolder("/parent/leaf");
    const std::string d = "/dest" + kSep;
    auto kept = [&](const DownloadOptions& options) {
        EXPECT_EQ(Collect("/dest", options), ResultOk);
        std::vector<std::string> folders;
        for (const WString& folder : collector.emptyFolders) folders.push_back(Utf8FromWide(folder));
        return folders;
    };
    EXPECT_EQ(kept(Options(FolderTree, 0)), (std::vector<std::string>{
                                               d + "empty", d + "parent" + kSep + "leaf"}));
    // The type filter leaves "only text" with nothing selected.
    EXPECT_EQ(kept(Options(FolderTree, OptionFilterByType, FileTypeJpg)),
              (std::vector<std::string>{d + "empty", d + "mixed" + kSep + "only text",
                                        d + "parent" + kSep + "leaf"}));
    EXPECT_EQ(kept(Options(FolderByDay, 0)), std::vector<std::string>{});
}

// A zone one hour east of UTC, two from 10 days before the day 100 days ago
// to 10 days after it: now is on standard time, that day on summer time.
std::string ZoneWithSummerAround(std::time_t day) {
    std::tm utc;
    gmtime_r(&day, &utc);
    // Days of the year count from zero, and adding 365 before the modulo keeps the start from
    // going negative. For day 5, start is 360 and end is 15, so summer time runs across the new
    // year.
    const int start = (utc.tm_yday + 365 - 10) % 365, end = (utc.tm_yday + 10) % 365;
    // This is a POSIX zone rule: the minus sign means east of UTC, summer time is one hour further
    // by default, and /0 makes each change at midnight. Day 5 gives "XST-1XDT,360/0,15/0".
    return "XST-1XDT," + std::to_string(start) + "/0," + std::to_string(end) + "/0";
}

// "Newer" compares at the precision of the listing: within the minute or
// the day it shows, the local copy stands. A listing's minute or day is its
// own clock's, and a copy stamped with the server's exact time on a date of
// summer time, while now is standard time, is read on that date's clock.
TEST_F(CollectCollector, NewerComparesAtTheListingsPrecision) {
    constexpr std::uint64_t kSecond = kFileTimeTicksPerSecond, kMinute = 60 * kSecond;
    constexpr std::uint64_t kHour = 60 * kMinute, kDay = 24 * kHour;
    // 2024-03-05 06:07:08 UTC, and the start of its minute and its day.
    const std::uint64_t exact = TicksFromUnix(1709618828);
    // Integer division cuts the remainder off, so 06:07:08 becomes 06:07:00 for the minute and
    // 00:00:00 for the day.
    const std::uint64_t minute = exact / kMinute * kMinute, day = exact / kDay * kDay;
    // 08:07 on the day 100 days ago, on a clock two hours ahead of UTC that
    // day; a listing read with the offset in force now (one hour) puts it
    // at 07:07 UTC, while the file's exact time is 06:07:08 UTC.
    const std::time_t summerDay = (std::time(nullptr) / 86400 - 100) * 86400;
    const std::string summer = ZoneWithSummerAround(summerDay);
    // The wall clock reading 08:07 written as if it were UTC; the real instants are found by
    // subtracting an offset. One hour off gives the listed 07:07, and two hours off plus 8 seconds
    // give the exact 06:07:08.
    const std::uint64_t summerClock = TicksFromUnix(summerDay) + 8 * kHour + 7 * kMinute;
    const std::uint64_t summerListed = summerClock - kHour;
    const std::uint64_t summerExact = summerClock - 2 * kHour + 8 * kSecond;
    // Local midnight, also as a clock reading. On summer time the day really begins two hours
    // earlier, at 22:00 UTC, while the listing puts it at 23:00. A copy at 22:30 UTC is thus half
    // past midnight of that day, and one at 21:59:59 belongs to the day before.
    const std::uint64_t summerMidnight = TicksFromUnix(summerDay);
    struct Case {
        const char* name;
        std::string zone;
        TimePrecision precision;
        std::uint64_t listed, local;
        bool taken;
    } cases[] = {
        {"to the second, equal", "UTC", TimePrecision::Second, exact, exact, false},
        {"to the second, a second later", "UTC", TimePrecision::Second, exact + kSecond, exact,
         true},
        {"to the minute, an exact copy of that minute", "UTC", TimePrecision::Minute, minute, exact,
         false},
        {"to the minute, a copy of the minute before", "UTC", TimePrecision::Minute, minute,
         minute - kSecond, true},
        {"to the minute, the next minute", "UTC", TimePrecision::Minute, minute + kMinute, exact,
         true},
        {"to the day, an exact copy of that day", "UTC", TimePrecision::Day, day, exact, false},
        {"to the day, a copy of the day before", "UTC", TimePrecision::Day, day, day - kSecond,
         true},
        {"to the day, the next day", "UTC", TimePrecision::Day, day + kDay, exact, true},
        {"to the minute, in summer time, an exact copy of that minute", summer,
         TimePrecision::Minute, summerListed, summerExact, false},
        {"to the minute, in summer time, a copy stamped with the listing's time", summer,
         TimePrecision::Minute, summerListed, summerListed, false},
        {"to the minute, in summer time, the next minute", summer, TimePrecision::Minute,
         summerListed + kMinute, summerExact, true},
        {"to the day, in summer time, an exact copy from half past midnight", summer,
         TimePrecision::Day, summerMidnight - kHour, summerMidnight - 2 * kHour + 30 * kMinute,
         false},
        {"to the day, in summer time, a copy of the day before", summer, TimePrecision::Day,
         summerMidnight - kHour, summerMidnight - 2 * kHour - kSecond, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row's zone replaces the fixture's before anything is collected, since the local
        // clock decides which minute or day a copy falls in. Folder, site and collector are fresh
        // too, because each row uses the same name a.jpg.
        ScopedEnv zone("TZ", c.zone.c_str());
        TempDir destination;
        FakeFileSystem site;
        site.AddFile("/a.jpg", c.listed, c.precision);
        MakeLocal(destination / "a.jpg", false, c.local);
        CCorrectFile rowCollector;
        ASSERT_EQ(rowCollector.CollectFiles(WS("/"), WideFromUtf8(destination.path()),
                                            Options(FolderTree, 0, 0, OverwriteIfNewer), site,
                                            &cancel),
                  ResultOk);
        // The site offers a single file, so the list holds either one entry or none.
        EXPECT_EQ(rowCollector.downloadList.size() == 1, c.taken);
    }
}

TEST_F(CollectCollector, SameNameFromTwoFoldersIsListedTwiceWhenNewer) {
    fileSystem.AddFolder("/x");
    fileSystem.AddFile("/x/same.jpg", kMay20At1000);
    fileSystem.AddFolder("/y");
    fileSystem.AddFile("/y/same.jpg", kMay20At1000 + 1);
    TempDir destination;
    EXPECT_EQ(Collect(destination.path(), Options(FolderByDay, 0, 0, OverwriteIfNewer)), ResultOk);
    // Day folders drop the remote folder, so both files map to one local path. Both are still
    // listed: each is compared with what is on disk, where nothing exists yet, and not with the
    // other entry.
    const std::string local = destination.path() + kSep + "05202011" + kSep + "same.jpg";
    EXPECT_EQ(Entries(collector),
              (std::vector<Entry>{{"/x/same.jpg", local}, {"/y/same.jpg", local}}));
}

// The first listing of a name decides: its record is the entry's, and a
// later listing of it, newer or not, is passed over.
TEST_F(CollectCollector, ANameListedTwiceInOneFolderIsCollectedOnceAsFirstListed) {
    fileSystem.AddFile("/a.jpg", kMay20At1000);
    fileSystem.AddFolder("/sub");
    fileSystem.AddFile("/sub/b.png", kMay20At1000);
    fileSystem.AddFile("/a.jpg", kMay23At2330);
    fileSystem.AddFolder("/sub");
    TempDir destination;
    const std::string d = destination.path() + kSep;
    struct Case {
        const char* label;
        std::uint32_t overwriteMode;
        std::vector<Entry> entries;
    } cases[] = {
        {"ask", OverwriteAsk, {{"/a.jpg", d + "a.jpg"}, {"/sub/b.png", d + "sub" + kSep + "b.png"}}},
        // The local copy is as new as the first listing of a.jpg, not the second.
        {"newer only", OverwriteIfNewer, {{"/sub/b.png", d + "sub" + kSep + "b.png"}}},
    };
    // The copy's time equals the first listing, so newer-only must leave a.jpg out. Were the
    // second listing considered, its later date would bring the file back in.
    MakeLocal(d + "a.jpg", false, kMay20At1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fileSystem.patternsListed.clear();
        EXPECT_EQ(Collect(destination.path(), Options(FolderTree, 0, 0, c.overwriteMode)),
                  ResultOk);
        EXPECT_EQ(Entries(collector), c.entries);
        EXPECT_EQ(fileSystem.patternsListed, (std::vector<std::string>{"/*", "/sub/*"}));
    }
    // The loop ended with the newer-only row, whose list lacks a.jpg, so a run that takes it is
    // needed before its record can be checked. The ASSERT keeps a failed run from being inspected.
    ASSERT_EQ(Collect(destination.path(), Options(FolderTree, 0, 0, OverwriteAsk)), ResultOk);
    EXPECT_EQ(FileTimeToU64(collector.downloadList.at(0).remoteFindData.ftLastWriteTime),
              kMay20At1000);
}

}  // namespace
