// Listings parsed as they arrive: the records do not depend on how the bytes
// were split, the bounds on a line and on a listing hold, and real servers'
// big listings come through whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/ftpclient/control.h"
#include "platform/ftpclient/listing.h"
#include "platform/internet.h"
#include "platform/strings.h"
#include "support/file_time.h"
#include "support/scoped_env.h"
#include "support/test_files.h"
#include "support/test_servers.h"

namespace {

using platform::Utf8FromWide;

// Every record of `listing`, handed to the parser `chunk` bytes at a time.
std::vector<WIN32_FIND_DATAW> Records(std::string_view listing, bool machineReadable,
                                      size_t chunk = std::string_view::npos) {
    ftp::ListingRecords parsed(machineReadable);
    while (!listing.empty()) {
        size_t size = std::min(chunk, listing.size());
        parsed.Take(listing.substr(0, size));
        listing.remove_prefix(size);
    }
    parsed.Finish();
    std::vector<WIN32_FIND_DATAW> records;
    WIN32_FIND_DATAW record;
    while (parsed.Next(&record)) records.push_back(record);
    return records;
}

std::vector<std::string> Names(const std::vector<WIN32_FIND_DATAW>& records) {
    std::vector<std::string> names;
    for (const WIN32_FIND_DATAW& record : records) names.push_back(Utf8FromWide(record.cFileName));
    return names;
}

// An MLSD line of exactly `bytes` bytes (its CR LF not counted), padded with a fact nobody reads.
std::string MlsdLineOf(size_t bytes, const std::string& name) {
    std::string start = "type=file;size=9;x.pad=", end = "; " + name;
    return start + std::string(bytes - start.size() - end.size(), 'p') + end;
}

TEST(ListingRecords, TheSameRecordsHoweverTheBytesAreSplit) {
    const std::string photo = "\xf0\x9f\x93\xb7";  // two UTF-16 units
    const std::string fits = std::string(257, 'a') + photo;   // 259 units
    const std::string tooLong = std::string(258, 'b') + photo;  // 260 units
    const std::string mlsd = "type=file;size=1; " + fits + "\r\n" +
                             "type=file;size=2; " + tooLong + "\r\n" +
                             MlsdLineOf(ftp::kMaxLineBytes, "longest") + "\r\n" +
                             MlsdLineOf(ftp::kMaxLineBytes + 1, "over by one") + "\n" +
                             "type=file;size=3; " + std::string(70 * 1024, 'c') + "\r\n" +
                             "type=cdir; .\r\n" +
                             "type=dir;size=4096; sub folder\n" +
                             "type=file;size=5; last without a line end";
    const std::vector<std::string> expected = {fits, "longest", "sub folder",
                                               "last without a line end"};
    for (size_t chunk : {size_t(1), size_t(2), size_t(13), size_t(4096), size_t(64 * 1024),
                         std::string_view::npos}) {
        std::vector<WIN32_FIND_DATAW> records = Records(mlsd, true, chunk);
        ASSERT_EQ(Names(records), expected) << "chunks of " << chunk;
        EXPECT_EQ(records[0].cFileName[259], 0);
        EXPECT_EQ(FileSizeOf(records[1]), 9u);
        EXPECT_EQ(records[2].dwFileAttributes, DWORD(FILE_ATTRIBUTE_DIRECTORY));
        EXPECT_EQ(FileSizeOf(records[2]), 0u) << "a folder has no size";
        EXPECT_EQ(records[3].dwFileAttributes, DWORD(FILE_ATTRIBUTE_NORMAL));
        EXPECT_EQ(FileSizeOf(records[3]), 5u);
    }
    // LIST lines the same way, with a line end split between CR and LF.
    const std::string list = "total 8\r\n-rw-r--r-- 1 ftp ftp 7 Feb 29  2024 leap day\r\n"
                             "drwxr-xr-x 2 ftp ftp 4096 Jan 01  2020 folder\r\n";
    for (size_t chunk : {size_t(1), size_t(9), std::string_view::npos}) {
        EXPECT_EQ(Names(Records(list, false, chunk)),
                  (std::vector<std::string>{"leap day", "folder"}))
            << chunk;
    }
}

TEST(ListingRecords, TimesAreLocalFileTimes) {
    ScopedEnv zone("TZ", "JST-9");
    constexpr long long kNineHours = 9 * 3600;
    std::vector<WIN32_FIND_DATAW> mlsd =
        Records("type=file;size=5000000000;modify=20240229235959; big\r\n", true);
    ASSERT_EQ(mlsd.size(), 1u);
    EXPECT_EQ(FileTimeToU64(mlsd[0].ftLastWriteTime), TicksFromUnix(1709251199 + kNineHours));
    EXPECT_EQ(FileSizeOf(mlsd[0]), 5000000000u);
    // A LIST time is taken as it stands.
    std::vector<WIN32_FIND_DATAW> list =
        Records("-rw-r--r--   1 ftp ftp   7 Feb 29  2024 leap\r\n", false);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(FileTimeToU64(list[0].ftLastWriteTime), TicksFromUnix(1709164800));
    // No time listed: none in the record.
    EXPECT_EQ(FileTimeToU64(Records("type=file; untimed\r\n", true).at(0).ftLastWriteTime), 0u);
}

// Each record tells how much of its time the listing showed.
TEST(ListingRecords, RecordsTellHowMuchOfTheTimeWasListed) {
    const std::vector<WIN32_FIND_DATAW> list =
        Records("-rw-r--r--   1 ftp ftp   7 Feb 29  2024 old\r\n"
                "-rw-r--r--   1 ftp ftp   7 Mar  1 06:07 recent\r\n",
                false);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(ListedTimePrecision(list[0]), TimePrecision::Day);
    EXPECT_EQ(ListedTimePrecision(list[1]), TimePrecision::Minute);
    const std::vector<WIN32_FIND_DATAW> mlsd =
        Records("type=file;size=7;modify=20240305060708; exact\r\n", true);
    ASSERT_EQ(mlsd.size(), 1u);
    EXPECT_EQ(ListedTimePrecision(mlsd[0]), TimePrecision::Second);
}

TEST(ListingRecords, StopsTakingOneEntryPastTheBoundOfAWalk) {
    ftp::ListingRecords parsed(true);
    const std::string lines = [] {
        std::string text;
        for (int i = 0; i < 1000; ++i) text += "type=file; e" + std::to_string(i) + "\r\n";
        return text;
    }();
    size_t takes = 0;
    while (parsed.Take(lines)) ++takes;
    EXPECT_TRUE(parsed.Full());
    EXPECT_EQ(takes, ftp::kMaxListingEntries / 1000);
    EXPECT_FALSE(parsed.Take(lines)) << "nothing more is taken";
    size_t handedOut = 0;
    WIN32_FIND_DATAW record;
    while (parsed.Next(&record)) ++handedOut;
    EXPECT_EQ(handedOut, ftp::kMaxListingEntries);
    EXPECT_EQ(handedOut, size_t(MaxEntriesPerListing) + 1);
}

// An internet handle and a connection to `server`, closed at the end.
struct Connected {
    explicit Connected(const TestServer& server)
        : internet(platform::InternetOpenW()),
          connection(platform::InternetConnectW(internet, server.Host())) {}
    ~Connected() { platform::InternetCloseHandle(internet); }
    HINTERNET internet;
    HINTERNET connection;
};

// The records of the listing of `folder`, through the client's find calls.
std::vector<WIN32_FIND_DATAW> ListThroughClient(HINTERNET connection, const std::string& folder) {
    std::vector<WIN32_FIND_DATAW> records;
    WIN32_FIND_DATAW record;
    HINTERNET find = platform::FtpFindFirstFileW(connection, platform::WideFromUtf8(folder + "/*"),
                                                 &record);
    if (find == nullptr) return records;
    do {
        records.push_back(record);
    } while (platform::InternetFindNextFileW(find, &record));
    EXPECT_EQ(platform::GetLastError(), DWORD(ERROR_NO_MORE_FILES));
    platform::InternetCloseHandle(find);
    return records;
}

TEST(ListingFromServers, AFolderOfMoreThan32MiBOfListingComesThroughWhole) {
    // vsftpd lists each of these in about 110 bytes: 38 MiB in all.
    constexpr int kFiles = 350000;
    const std::string kStem = "a-rather-long-name-for-one-file-of-a-big-folder-";
    TempDir root;
    ASSERT_EQ(mkdir((root / "big").c_str(), 0755), 0);
    for (int i = 0; i < kFiles; ++i) {
        int fd = open((root / "big/" + kStem + std::to_string(i)).c_str(),
                      O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        if (i % 1000 == 0) {
            ASSERT_EQ(write(fd, "12345", 5), 5);
        }
        close(fd);
    }
    TestServer server = TestServer::Vsftpd(root.path());
    Connected client(server);
    ASSERT_NE(client.connection, nullptr);
    std::vector<WIN32_FIND_DATAW> records =
        ListThroughClient(client.connection, server.SitePath("big"));
    ASSERT_EQ(records.size(), size_t(kFiles));
    std::vector<bool> seen(kFiles, false);
    for (const WIN32_FIND_DATAW& record : records) {
        std::string name = Utf8FromWide(record.cFileName);
        ASSERT_EQ(name.rfind(kStem, 0), 0u) << name;
        int i = std::stoi(name.substr(kStem.size()));
        ASSERT_FALSE(seen[i]) << name;
        seen[i] = true;
        EXPECT_EQ(FileSizeOf(record), i % 1000 == 0 ? 5u : 0u) << name;
    }
}

// How often `command` went out, in a log of the test server.
size_t TimesSent(const std::string& log, const std::string& command) {
    size_t times = 0;
    for (size_t at = 0; (at = log.find(" " + command, at)) != std::string::npos; ++at) ++times;
    return times;
}

// With MLSD and with LIST, each in the folder ("CWD /" before it).
TEST(ListingFromServers, AListingPastTheBoundIsReadNoFurther) {
    const std::string dense = "dense-listing=" + std::to_string(MaxEntriesPerListing + 5000);
    struct {
        std::vector<std::string> faults;
        const char* listedWith;
    } cases[] = {
        {{dense}, " CWD /\n1 EPSV\n1 MLSD\n"},
        {{dense, "no-mlsd"}, " CWD /\n1 EPSV\n1 LIST\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listedWith);
        TempDir root, logDir;
        TestServer server = TestServer::Pyftpd(root.path(), c.faults, logDir / "log");
        Connected client(server);
        ASSERT_NE(client.connection, nullptr);
        std::vector<WIN32_FIND_DATAW> records = ListThroughClient(client.connection, "");
        ASSERT_EQ(records.size(), ftp::kMaxListingEntries);
        // The server names its entries by a cycle of 62 letters: every one came, in order.
        const std::string letters =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        for (size_t i = 0; i < records.size(); ++i)
            ASSERT_EQ(Utf8FromWide(records[i].cFileName), std::string(1, letters[i % 62])) << i;
        // The listing was left unfinished: the connection takes no more
        // commands, and says so rather than report a reset that never came.
        WIN32_FIND_DATAW record;
        EXPECT_EQ(platform::FtpFindFirstFileW(client.connection, WS("/*"), &record), nullptr);
        EXPECT_EQ(platform::GetLastError(), DWORD(ERROR_INTERNET_CONNECTION_ABORTED));
        EXPECT_NE(ReadFile(logDir / "log").find(c.listedWith), std::string::npos);
    }
}

// Lines past 64 KiB are skipped as they come, with MLSD as with LIST, and
// the connection stays in step.
TEST(ListingFromServers, LinesPastTheBoundOfALineAreSkipped) {
    for (const char* mlsd : {"", "no-mlsd"}) {
        SCOPED_TRACE(mlsd);
        TempDir root, logDir;
        std::vector<std::string> faults = {"long-listing=3:70000"};
        if (*mlsd) faults.push_back(mlsd);
        TestServer server = TestServer::Pyftpd(root.path(), faults, logDir / "log");
        Connected client(server);
        ASSERT_NE(client.connection, nullptr);
        for (int again = 0; again < 2; ++again) {
            WIN32_FIND_DATAW record;
            EXPECT_EQ(platform::FtpFindFirstFileW(client.connection, WS("/*"), &record), nullptr);
            EXPECT_EQ(platform::GetLastError(), DWORD(ERROR_NO_MORE_FILES)) << again;
        }
        const std::string log = ReadFile(logDir / "log");
        EXPECT_EQ(TimesSent(log, *mlsd ? "LIST\n" : "MLSD\n"), 2u) << log;
    }
}

// A listing left after its first entries is read on to its end where that
// is near (256 KiB), and the connection stays in step; past it, the
// connection says that it is out of step. With MLSD as with LIST.
TEST(ListingFromServers, AListingLeftEarlyIsReadOnALittle) {
    struct {
        bool list;  // without MLSD
        const char* dense;
        DWORD next;  // what the next listing meets
    } cases[] = {
        {true, "dense-listing=1000", 0},
        {true, "dense-listing=100000", ERROR_INTERNET_CONNECTION_ABORTED},
        {false, "dense-listing=1000", 0},
        {false, "dense-listing=100000", ERROR_INTERNET_CONNECTION_ABORTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.list ? "LIST " : "MLSD ") + c.dense);
        TempDir root, logDir;
        std::vector<std::string> faults = {c.dense};
        if (c.list) faults.push_back("no-mlsd");
        TestServer server = TestServer::Pyftpd(root.path(), faults, logDir / "log");
        Connected client(server);
        ASSERT_NE(client.connection, nullptr);
        WIN32_FIND_DATAW record;
        HINTERNET find = platform::FtpFindFirstFileW(client.connection, WS("/*"), &record);
        ASSERT_NE(find, nullptr);
        ASSERT_TRUE(platform::InternetFindNextFileW(find, &record));
        EXPECT_EQ(Utf8FromWide(record.cFileName), "b");
        platform::InternetCloseHandle(find);
        find = platform::FtpFindFirstFileW(client.connection, WS("/*"), &record);
        EXPECT_EQ(find == nullptr ? platform::GetLastError() : 0, c.next);
        if (find != nullptr) {
            EXPECT_EQ(Utf8FromWide(record.cFileName), "a");
            platform::InternetCloseHandle(find);
        }
        const std::string log = ReadFile(logDir / "log");
        EXPECT_EQ(TimesSent(log, c.list ? "LIST\n" : "MLSD\n"), c.next == 0 ? 2u : 1u) << log;
        EXPECT_EQ(TimesSent(log, c.list ? "MLSD" : "LIST"), 0u) << log;
    }
}

}  // namespace

namespace {

// The entries come as the data connection delivers them: the first is handed
// out while most of the listing is still on its way, and a listing left then
// costs the connection nothing more than its end.
TEST(ListingFromServers, EntriesComeAsTheyArrive) {
    TempDir root;
    // 1.4 MB of listing at 100 kB a second: some 14 s to its end.
    TestServer server = TestServer::Pyftpd(root.path(), {"dense-listing=100000", "throttle=100000"});
    Connected client(server);
    ASSERT_NE(client.connection, nullptr);
    const auto started = std::chrono::steady_clock::now();
    WIN32_FIND_DATAW record;
    HINTERNET find = platform::FtpFindFirstFileW(client.connection, WS("/*"), &record);
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(Utf8FromWide(record.cFileName), "a");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(7));
    ASSERT_TRUE(platform::InternetFindNextFileW(find, &record));
    EXPECT_EQ(Utf8FromWide(record.cFileName), "b");
    // Left long before its end: the connection takes no more commands, and says so.
    platform::InternetCloseHandle(find);
    EXPECT_EQ(platform::FtpFindFirstFileW(client.connection, WS("/*"), &record), nullptr);
    EXPECT_EQ(platform::GetLastError(), DWORD(ERROR_INTERNET_CONNECTION_ABORTED));
}

}  // namespace
