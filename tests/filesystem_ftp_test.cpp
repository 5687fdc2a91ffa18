// The FTP file system against real servers on loopback: connecting with the
// watchdog, listing with UTC times, the first listing error, Disconnect.
#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "filesystem/connect_attempt.h"
#include "filesystem/file_system_ftp.h"
#include "platform/strings.h"
#include "support/file_time.h"
#include "support/scoped_env.h"
#include "support/staged_files.h"
#include "support/test_files.h"
#include "support/test_servers.h"

namespace {

using Clock = std::chrono::steady_clock;

// lastWrite counts the 100 ns ticks of a FILETIME, in UTC. The tests compare it with TicksFromUnix
// of the time they gave the file.
struct Entry {
    bool isDirectory;
    std::uint64_t lastWrite;
};

// Lists `folder` ("" for the root) into name -> entry.
std::map<std::string, Entry> List(CFileSystemFtp& fs, const std::string& folder) {
    std::map<std::string, Entry> entries;
    WIN32_FIND_DATAW record{};
    HINTERNET find = fs.FindFirst(platform::WideFromUtf8(folder + "/*"), &record);
    // An empty map can mean an empty folder or a listing that failed. A test that must know which
    // asks FirstListingError.
    if (fs.IsInvalidFindHandle(find)) return entries;
    do {
        entries[platform::Utf8FromWide(record.cFileName)] = {
            (record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
            FileTimeToU64(record.ftLastWriteTime)};
        // Cleared before each step, so that no field of the entry before can show through in the
        // next.
        record = {};
    } while (fs.FindNext(find, &record));
    fs.FindClose(find);
    return entries;
}

class FileSystemFtpTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(root_ / "a.jpg", "a");
        // The space and the letters outside ASCII show that names survive the way through the
        // server and both conversions.
        WriteFile(root_ / "sub dir/ünï cödé.png", "b");
        SetFileTime(root_ / "a.jpg", 1306193400);  // 2011-05-23 23:30 UTC
        SetFileTime(root_ / "sub dir/ünï cödé.png", 1700000000);
    }
    TempDir root_;
};

}  // namespace

// The handles and host that the file system keeps to itself.
class FileSystemFtpProbe {
public:
    // These three read as one state: after a failed connect or a dropped connection both handles
    // are null and the host is empty.
    static HINTERNET InternetHandle(const CFileSystemFtp& fs) { return fs.internetHandle; }
    static HINTERNET Connection(const CFileSystemFtp& fs) { return fs.connection; }
    static const WString& Host(const CFileSystemFtp& fs) { return fs.host; }
};

TEST_F(FileSystemFtpTest, ListsTheTreeWithUtcTimes) {
    // One hour ahead of UTC in POSIX notation, where the sign is reversed. In that zone a.jpg's
    // time falls on the next day, 00:30, so a local time taken for UTC would not go unnoticed.
    ScopedEnv zone("TZ", "CET-1");
    TestServer server = TestServer::Pyftpd(root_.path());
    CFileSystemFtp fs;
    ASSERT_EQ(fs.Connect(server.Host()), ResultOk);
    EXPECT_EQ(FileSystemFtpProbe::Host(fs), server.Host());

    auto top = List(fs, "");
    // Fatal if the name is missing: operator[] below would otherwise insert an empty entry and
    // check that.
    ASSERT_EQ(top.count("a.jpg"), 1u);
    EXPECT_FALSE(top["a.jpg"].isDirectory);
    EXPECT_EQ(top["a.jpg"].lastWrite, TicksFromUnix(1306193400));
    ASSERT_EQ(top.count("sub dir"), 1u);
    EXPECT_TRUE(top["sub dir"].isDirectory);

    auto sub = List(fs, "/sub dir");
    ASSERT_EQ(sub.count("ünï cödé.png"), 1u);
    EXPECT_EQ(sub["ünï cödé.png"].lastWrite, TicksFromUnix(1700000000));
    EXPECT_EQ(fs.FirstListingError(), 0u);
}

TEST_F(FileSystemFtpTest, ListTimesOfAServerWithoutMlsdAreTakenAsLocal) {
    // vsftpd lists in local time here, to the minute: the round trip through
    // the offset in force now gives back the UTC minute.
    ScopedEnv zone("TZ", "JST-9");
    // An hour back keeps the file recent, as a LIST line shows the time of day for recent files
    // and just the year for old ones.
    long long recent = time(nullptr) - 3600;
    // The listing has no seconds, so they are cut off beforehand: 1700000125 becomes 1700000100.
    recent -= recent % 60;
    SetFileTime(root_ / "a.jpg", recent);
    TestServer server = TestServer::Vsftpd(root_.path(), /*localTime=*/true);
    CFileSystemFtp fs;
    ASSERT_EQ(fs.Connect(server.Host()), ResultOk);
    // This server's site need not lie at the root, so its own path is listed instead of "".
    auto top = List(fs, server.SitePath());
    ASSERT_EQ(top.count("a.jpg"), 1u);
    EXPECT_EQ(top["a.jpg"].lastWrite, TicksFromUnix(recent));
    EXPECT_TRUE(top["sub dir"].isDirectory);
}

TEST_F(FileSystemFtpTest, AnEmptyFolderRecordsNothingAndKeepsTheConnection) {
    std::filesystem::create_directory(root_ / "void");
    TestServer server = TestServer::Pyftpd(root_.path());
    CFileSystemFtp fs;
    ASSERT_EQ(fs.Connect(server.Host()), ResultOk);
    WIN32_FIND_DATAW record{};
    EXPECT_EQ(fs.FindFirst(WS("/void/*"), &record), nullptr);
    // Read directly after FindFirst, before another call can set a new last error. The code is
    // what tells an empty folder from a listing that failed, as both return null.
    EXPECT_EQ(platform::GetLastError(), DWORD(ERROR_NO_MORE_FILES));
    EXPECT_EQ(fs.FirstListingError(), 0u);
    EXPECT_NE(FileSystemFtpProbe::Connection(fs), nullptr);
    // A second listing shows that the connection is not merely non-null but still works.
    EXPECT_FALSE(List(fs, "").empty());
}

// Contrast with the empty folder above: a refused listing is recorded with code and reply, and the
// file system then drops both handles and the host. From there on it needs a new Connect.
TEST_F(FileSystemFtpTest, TheFirstListingErrorIsRecordedAndDropsTheConnection) {
    TestServer server = TestServer::Pyftpd(root_.path(), {"fail-list=/sub dir"});
    CFileSystemFtp fs;
    ASSERT_EQ(fs.Connect(server.Host()), ResultOk);
    WIN32_FIND_DATAW record{};
    EXPECT_EQ(fs.FindFirst(WS("/sub dir/*"), &record), nullptr);
    EXPECT_EQ(fs.FirstListingError(), DWORD(ERROR_INTERNET_EXTENDED_ERROR));
    EXPECT_EQ(fs.FirstListingReply(), WS("550 /sub dir: not available."));
    EXPECT_EQ(FileSystemFtpProbe::Connection(fs), nullptr);
    EXPECT_EQ(FileSystemFtpProbe::InternetHandle(fs), nullptr);
    EXPECT_TRUE(FileSystemFtpProbe::Host(fs).empty());
    // Later listings fail at once and leave the first code alone.
    EXPECT_EQ(fs.FindFirst(WS("/*"), &record), nullptr);
    // A null handle is what the failed FindFirst returned, and passing it on must give false and
    // no new error.
    EXPECT_FALSE(fs.FindNext(nullptr, &record));
    EXPECT_EQ(fs.FirstListingError(), DWORD(ERROR_INTERNET_EXTENDED_ERROR));

    // A new connect starts the record afresh.
    ASSERT_EQ(fs.Connect(server.Host()), ResultOk);
    EXPECT_EQ(fs.FirstListingError(), 0u);
    EXPECT_EQ(fs.FirstListingReply(), WString());
    EXPECT_FALSE(List(fs, "").empty());
}

// A listing ahead left long before its end leaves the connection out of
// step: the walk's next listing over it never reaches the server, so it logs
// in again and lists, with nothing recorded.
TEST_F(FileSystemFtpTest, AListingThatFindsTheConnectionOutOfStepLogsInAgain) {
    std::filesystem::create_directory(root_ / "big");
    TempDir logDir;
    TestServer server = TestServer::Pyftpd(root_.path(), {"dense-listing=60000:/big"}, logDir / "log");
    CFileSystemFtp fs;
    ASSERT_EQ(fs.Connect(server.Host()), ResultOk);
    WIN32_FIND_DATAW record{};
    DWORD error = 0;
    // This variant hands its error back through the last argument. Leaving this listing early must
    // not touch the record that FirstListingError reads.
    HINTERNET ahead = fs.FindFirstQuietly(WS("/big/*"), &record, &error);
    ASSERT_NE(ahead, nullptr) << error;
    fs.FindClose(ahead);  // more is left than is read on
    EXPECT_EQ(List(fs, "/sub dir").count("ünï cödé.png"), 1u);
    EXPECT_EQ(fs.FirstListingError(), 0u);
    size_t logins = 0;
    // A login sends USER once. One is from Connect and the second from the new login; a count of 1
    // would mean that the old connection had been used after all.
    for (const LoggedCommand& logged : LoggedCommands(logDir / "log")) logins += logged.command == "USER";
    EXPECT_EQ(logins, 2u);
}

TEST_F(FileSystemFtpTest, ConnectOnAConnectedObjectReconnects) {
    TestServer first = TestServer::Pyftpd(root_.path());
    TestServer second = TestServer::Pyftpd(root_.path());
    CFileSystemFtp fs;
    ASSERT_EQ(fs.Connect(first.Host()), ResultOk);
    // Kept for comparison alone; the handle is no longer valid once the second Connect has
    // replaced it.
    HINTERNET old = FileSystemFtpProbe::Connection(fs);
    ASSERT_EQ(fs.Connect(second.Host()), ResultOk);
    EXPECT_NE(FileSystemFtpProbe::Connection(fs), old);
    EXPECT_EQ(FileSystemFtpProbe::Host(fs), second.Host());
    // With the first server gone, the listing below can succeed only over the connection to the
    // second.
    first.Stop();
    EXPECT_FALSE(List(fs, "").empty());
}

// Each says why, in the client's number and the server's words.
TEST(FileSystemFtpConnect, FailuresWithinTheWatchdogGiveMinus38) {
    TempDir root;
    TestServer refusing = TestServer::Pyftpd(root.path(), {"refuse-login"});
    TestServer busy = TestServer::Pyftpd(root.path(), {"greet-421"});
    const std::string unused = std::to_string(UnusedPort());
    // The address tried and the system's reason, not the number alone.
    const std::string refused = "no connection could be made to the server (error 12029): "
                                "127.0.0.1 port " + unused + ": Connection refused";
    // The name asked for and the resolver's reason.
    const std::string unresolved = "the host name could not be resolved (error 12007): " +
                                   platform::Utf8FromWide(UnknownHost()) +
                                   ": Name or service not known";
    // The texts that need the port or the host name are built above as strings, and why points
    // into them, so they have to outlive the loop.
    const struct {
        WString host;
        const char* why;
    } cases[] = {
        {WS("127.0.0.1:") + platform::WideFromUtf8(unused), refused.c_str()},
        {UnknownHost(), unresolved.c_str()},
        {refusing.Host(),
         "the server refused the login (error 12014): 530 Login incorrect."},
        {busy.Host(), "the server dropped the connection (error 12031): "
                      "421 Too many connections from this address."},
    };
    for (const auto& c : cases) {
        CFileSystemFtp fs;
        // All four failures share one result code. What tells them apart is the description taken
        // from ConnectFailure.
        EXPECT_EQ(fs.Connect(c.host), ResultConnectFailed) << c.why;
        EXPECT_EQ(platform::Utf8FromWide(DescribeClientFailure(fs.ConnectFailure())), c.why);
        EXPECT_EQ(FileSystemFtpProbe::Connection(fs), nullptr);
        EXPECT_EQ(FileSystemFtpProbe::InternetHandle(fs), nullptr);
        EXPECT_TRUE(FileSystemFtpProbe::Host(fs).empty());
    }
}

TEST(FileSystemFtpConnect, TheWatchdogEndsAConnectThatNeverCompletes) {
    TempDir root;
    // The two servers stall at different stages, one before its greeting and one during the login.
    // The watchdog has to cover the whole connect and not just its first step.
    TestServer silent = TestServer::Pyftpd(root.path(), {"never-greet"});
    TestServer hanging = TestServer::Pyftpd(root.path(), {"hang-login"});
    for (const TestServer* server : {&silent, &hanging}) {
        // Replaces the default watchdog time with a much shorter one. The bound of 5 s below lies
        // under the default ten seconds, so passing also shows that the given time was used.
        CFileSystemFtp fs(300);
        auto start = Clock::now();
        EXPECT_EQ(fs.Connect(server->Host()), ResultConnectTimeout);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(FileSystemFtpProbe::Connection(fs), nullptr);
        EXPECT_EQ(FileSystemFtpProbe::InternetHandle(fs), nullptr);
        EXPECT_TRUE(FileSystemFtpProbe::Host(fs).empty());
    }
}

TEST(FileSystemFtpConnect, TheRealWatchdogFiresAfterTenSeconds) {
    TempDir root;
    TestServer silent = TestServer::Pyftpd(root.path(), {"never-greet"});
    CFileSystemFtp fs;
    auto start = Clock::now();
    EXPECT_EQ(fs.Connect(silent.Host()), ResultConnectTimeout);
    auto elapsed = Clock::now() - start;
    // The lower bound shows that the watchdog did not fire early, with half a second of tolerance.
    // The upper one is wide enough for a slow machine and for ending the connect.
    EXPECT_GE(elapsed, std::chrono::milliseconds(9500));
    EXPECT_LT(elapsed, std::chrono::seconds(21));
}

TEST(FileSystemFtpConnect, AThreadStartedWithoutAnObjectEndsWithMinus34) {
    // Called directly on the test's thread, without starting one: the function has to check its
    // argument before it uses it.
    EXPECT_EQ(ConnectThreadProc(nullptr), ResultConnectNoObject);
}

TEST_F(FileSystemFtpTest, DisconnectFromAnotherThreadFreesABlockedListing) {
    for (int i = 0; i < 200; ++i)
        WriteFile(root_ / ("many/file number " + std::to_string(i) + ".jpg"), "x");
    // Throttled so that the 200 entries take far longer than the half second after which the other
    // thread disconnects.
    TestServer server = TestServer::Pyftpd(root_.path(), {"throttle=200"});
    CFileSystemFtp fs;
    ASSERT_EQ(fs.Connect(server.Host()), ResultOk);

    // Written by the canceller and read after join, which orders the two accesses without a lock.
    std::chrono::steady_clock::time_point disconnected;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        disconnected = Clock::now();
        fs.Disconnect();
    });
    // The listing is read as its entries are taken: whichever call waits
    // for the next ones when the connection goes is freed.
    WIN32_FIND_DATAW record{};
    int listed = 0;
    HINTERNET find = fs.FindFirst(WS("/many/*"), &record);
    // FindFirst may itself be the call that gets freed; it then returns null and listed stays 0.
    // Otherwise its record counts as the first entry and each FindNext adds one.
    if (find != nullptr)
        for (listed = 1; fs.FindNext(find, &record);) ++listed;
    // Taken before the join, so that waiting for the other thread does not count towards the time
    // the listing took to return.
    auto returned = Clock::now();
    canceller.join();
    // Fewer than all the files shows that the listing was cut off and did not simply finish before
    // the disconnect.
    EXPECT_LT(listed, 200);
    EXPECT_LT(returned - disconnected, std::chrono::seconds(1));
    EXPECT_EQ(FileSystemFtpProbe::Connection(fs), nullptr);
}

TEST_F(FileSystemFtpTest, FetchFileReportsWhatTheClientSaid) {
    TestServer server = TestServer::Pyftpd(root_.path(), {"refuse-retr=locked.jpg"});
    TempDir local;
    platform::StagingArea area(platform::WideFromUtf8(local.path()));
    platform::StagedFile file = StageFile(area, local / "fetched", "");
    ASSERT_TRUE(file.IsOpen());
    CFileSystemFtp fs;
    // Starts with a made-up error and text, so that the checks below show that FetchFile clears it
    // even when it gives up at once.
    ClientFailure failure{1, WS("stale")};
    EXPECT_FALSE(fs.FetchFile(WS("/a.jpg"), file, &failure));
    EXPECT_EQ(failure.error, 0u) << "without a connection the client is not asked";
    EXPECT_EQ(failure.reply, WString());

    ASSERT_EQ(fs.Connect(server.Host()), ResultOk);
    EXPECT_FALSE(fs.FetchFile(WS("/locked.jpg"), file, &failure));
    EXPECT_EQ(failure.error, DWORD(ERROR_INTERNET_EXTENDED_ERROR));
    EXPECT_EQ(platform::Utf8FromWide(DescribeClientFailure(failure)),
              "the server refused the request (error 12003): "
              "550 locked.jpg: permission denied by the test server.");
    // The same staged file and failure record serve again after the refusal: a success must clear
    // the old error, and the file must then hold exactly the one byte of a.jpg.
    EXPECT_TRUE(fs.FetchFile(WS("/a.jpg"), file, &failure));
    EXPECT_EQ(failure.error, 0u);
    std::uint64_t size = 0;
    EXPECT_TRUE(file.Size(&size));
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(fs.FirstListingError(), 0u) << "a fetch is no listing";
}

namespace {

constexpr size_t kBigSize = 8 * 1024 * 1024;

// A size that cannot be read counts as 0, which the check that a part arrived then catches.
std::uint64_t SizeOf(const platform::StagedFile& file) {
    std::uint64_t size = 0;
    return file.Size(&size) ? size : 0;
}

// The listing's record of `name` in the root folder.
WIN32_FIND_DATAW RecordOf(CFileSystemFtp& fs, const std::string& name) {
    WIN32_FIND_DATAW record{};
    HINTERNET find = fs.FindFirst(WS("/*"), &record);
    while (!fs.IsInvalidFindHandle(find) && platform::Utf8FromWide(record.cFileName) != name) {
        if (!fs.FindNext(find, &record)) record = {};
    }
    // Closed before returning, also when the search stopped midway, because the fetch that follows
    // goes over the same connection.
    if (!fs.IsInvalidFindHandle(find)) fs.FindClose(find);
    return record;
}

// A site whose big.bin the server resets once, at 90 %, with the bytes it
// sends counted in its log.
struct ResetSite {
    // Declared before the server and so destroyed after it: the folders stay in place until the
    // server has ended.
    TempDir root, logDir;
    // The seed 17 has to match that of `original` in the test of changed files, which compares
    // against these same bytes.
    std::string content = PseudoRandomBytes(kBigSize, 17);
    TestServer server;

    explicit ResetSite(std::vector<std::string> faults) {
        WriteFile(root / "big.bin", content);
        // A fixed time gives the later check of the remote file a known value to compare with.
        SetFileTime(root / "big.bin", 1700000000);
        faults.push_back("reset-at=big.bin:0.9");
        faults.push_back("count-sent");
        // Started last, when the file, its time and the list of faults are complete.
        server = TestServer::Pyftpd(root.path(), faults, logDir / "log");
    }
    std::string LogPath() const { return logDir / "log"; }
    std::string Log() const { return ReadFile(LogPath()); }
};

// The first fetch, which the server resets: how much it left in `file`.
std::uint64_t FetchUntilTheReset(CFileSystemFtp& fs, platform::StagedFile& file) {
    ClientFailure failure;
    // The failed fetch leaves what it received in the staged file; that part is what a later
    // ResumeFile builds on.
    EXPECT_FALSE(fs.FetchFile(WS("/big.bin"), file, &failure));
    EXPECT_EQ(failure.error, DWORD(ERROR_INTERNET_CONNECTION_RESET));
    return SizeOf(file);
}

}  // namespace

TEST(FileSystemFtpResume, TheRetryAfterAResetFetchesOnlyTheRest) {
    struct {
        const char* label;
        std::vector<std::string> faults;
        // The two flags differ where the server offers REST but refuses it: the command is then
        // sent, yet the fetch starts over from 0. Where REST is not offered, it must not be sent
        // either.
        bool resumes;
        bool restSent;
    } cases[] = {
        {"REST STREAM offered", {}, true, true},
        {"REST answered 502", {"refuse-rest=502"}, false, true},
        {"REST answered 504", {"refuse-rest=504"}, false, true},
        {"no REST STREAM in FEAT", {"hide-rest"}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ResetSite site(c.faults);
        TempDir local;
        platform::StagingArea area(platform::WideFromUtf8(local.path()));
        platform::StagedFile file = StageFile(area, local / "big", "");
        ASSERT_TRUE(file.IsOpen());
        CFileSystemFtp fs;
        // Neither a start at 0 nor a likely part size, so a call that never sets it fails the
        // checks below.
        std::uint64_t startedAt = 1;
        ClientFailure failure{1, WS("stale")};
        EXPECT_FALSE(fs.ResumeFile(WS("/big.bin"), file, &startedAt, &failure));
        EXPECT_EQ(failure.error, 0u) << "without a connection the client is not asked";
        ASSERT_EQ(fs.Connect(site.server.Host()), ResultOk);
        std::uint64_t part = FetchUntilTheReset(fs, file);
        EXPECT_GT(part, 0u);
        // The limit is 7549747 of the 8388608 bytes. The part may be smaller, since a reset can
        // discard data that was sent but not yet read.
        EXPECT_LE(part, kBigSize * 9 / 10);

        ASSERT_EQ(fs.Connect(site.server.Host()), ResultOk);
        ASSERT_TRUE(fs.ResumeFile(WS("/big.bin"), file, &startedAt, &failure));
        EXPECT_EQ(failure.error, 0u);
        EXPECT_EQ(startedAt, c.resumes ? part : 0u);
        // Where the resume is refused, the whole file comes again and must replace the staged
        // part; appended to it, the content would be wrong.
        EXPECT_TRUE(StagedHolds(file, site.content));

        // Waits for both transfers to be logged. The log is read after this, so that the checks
        // below see it complete.
        std::vector<SentFile> sent = SentFilesOnceLogged(site.LogPath(), 2);
        std::string log = site.Log();
        // The line end after the number keeps a longer offset from matching: 75 must not be found
        // in "REST 750".
        EXPECT_EQ(log.find(" REST " + std::to_string(part) + "\n") != std::string::npos,
                  c.restSent)
            << log;
        ASSERT_EQ(sent.size(), 2u) << log;
        EXPECT_EQ(sent[1].path, "/big.bin");
        EXPECT_EQ(sent[1].offset, startedAt);
        // With a part of 7000000 bytes, the second transfer would carry the remaining 1388608.
        EXPECT_EQ(sent[1].bytes, kBigSize - startedAt) << "only the rest goes out again";
    }
}

TEST(FileSystemFtpResume, AFileChangedAfterTheResetIsToldAndFetchedWhole) {
    const std::string original = PseudoRandomBytes(kBigSize, 17);
    std::string complement = original;
    // Flipping all bits keeps the size and changes each byte, for instance 0x5A to 0xA5. An old
    // part joined to a new rest can therefore never pass for either version.
    for (char& byte : complement) byte = char(~byte);
    struct {
        const char* label;
        const char* change;  // null: none
        platform::RemoteFileState state;
        std::string content;
    } cases[] = {
        {"unchanged", nullptr, platform::RemoteFileState::Unchanged, original},
        {"other bytes, a day later (MDTM)", "same-size", platform::RemoteFileState::Changed,
         complement},
        {"longer, the same time (SIZE)", "grow", platform::RemoteFileState::Changed,
         original + std::string(1000, '+')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> faults;
        if (c.change) faults.push_back(std::string("change-on-reset=") + c.change);
        ResetSite site(faults);
        TempDir local;
        platform::StagingArea area(platform::WideFromUtf8(local.path()));
        platform::StagedFile file = StageFile(area, local / "big", "");
        ASSERT_TRUE(file.IsOpen());
        CFileSystemFtp fs;
        EXPECT_EQ(fs.CheckRemoteFile(WS("/big.bin"), WIN32_FIND_DATAW{}),
                  platform::RemoteFileState::Unknown)
            << "without a connection";
        ASSERT_EQ(fs.Connect(site.server.Host()), ResultOk);
        // Taken before the fetch, so it describes the file that the staged part comes from.
        // CheckRemoteFile later compares the server's present state with it.
        WIN32_FIND_DATAW record = RecordOf(fs, "big.bin");
        EXPECT_EQ(FileTimeToU64(record.ftLastWriteTime), TicksFromUnix(1700000000));
        std::uint64_t part = FetchUntilTheReset(fs, file);

        ASSERT_EQ(fs.Connect(site.server.Host()), ResultOk);
        platform::RemoteFileState state = fs.CheckRemoteFile(WS("/big.bin"), record);
        EXPECT_EQ(state, c.state);
        // ResumeFile goes on from the staged file's size. After a change the old part has to be
        // cut away first, or the result would mix two versions; part then becomes 0, the start
        // expected below.
        if (state == platform::RemoteFileState::Changed) {
            ASSERT_TRUE(file.Truncate());
            part = 0;
        }
        ClientFailure failure;
        std::uint64_t startedAt = 1;
        ASSERT_TRUE(fs.ResumeFile(WS("/big.bin"), file, &startedAt, &failure));
        EXPECT_EQ(startedAt, part);
        EXPECT_TRUE(StagedHolds(file, c.content));
    }
}
