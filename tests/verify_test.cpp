// Each fetched file held against the server's hash before it is placed:
// on proftpd with mod_digest (HASH and the X-commands), on the test server
// with its hash faults (a wrong hash once and twice, a refusal, a hash of
// another range, a slow one), and on vsftpd, which offers none, with the
// hash required; a file in ranges checked as a whole. At one and eight
// connections the files placed, their reports and what they were checked
// by are the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ftpman/message_window.h"
#include "module/ftp_man.h"
#include "platform/strings.h"
#include "support/test_files.h"
#include "support/test_servers.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const kHashes = "hashes=SHA-256;SHA-1*;MD5;CRC32";

std::string Narrow(const WCHAR* text) { return platform::Utf8FromWide(text); }

// What the file report says of one file.
struct Told {
    std::uint32_t outcome = 0;
    std::string verified;
    std::string reason;
};

struct JobRun {
    ResultCode result = ResultOk;
    std::map<std::string, Told> told;           // by remote path
    std::map<std::string, std::string> placed;  // what DEST holds, by relative path
    std::map<std::string, int> fetches;         // RETR per remote path, from the server's log
    std::map<std::string, int> hashes;          // hash commands per remote path
};

struct Reports {
    static void Call(void* context, const FileReport* file) {
        auto* reports = static_cast<Reports*>(context);
        std::lock_guard<std::mutex> lock(reports->mutex);
        reports->told[Narrow(file->remotePath)] = {file->outcome, Narrow(file->verified),
                                                   Narrow(file->reason)};
    }
    std::mutex mutex;
    std::map<std::string, Told> told;
};

// Small sizes, so that a file of a few MiB comes in ranges.
const FetchTuning kSmallRanges{1 << 20, 256 << 10};

JobRun RunJob(const TestServer& server, unsigned connections, std::uint32_t flags,
              const std::string& log = "") {
    TempDir dest;
    Reports reports;
    JobSettings settings{};
    settings.size = sizeof settings;
    settings.flags = JobReportFiles | flags;
    settings.context = &reports;
    settings.fileReport = &Reports::Call;
    ftpman::MessageWindow window;  // outlives the manager and its job
    auto* manager = new CFtpMan();
    manager->fetchTuning = kSmallRanges;
    const DownloadOptions options = {FolderTree, connections << OptionConnectionsShift, 0,
                                     OverwriteAlways};
    JobRun run;
    EXPECT_EQ(manager->StartDownloadWith(window.Handle(), &options, server.Host().c_str(),
                                         platform::WideFromUtf8(dest.path()).c_str(), 7,
                                         &settings),
              ResultOk);
    ftpman::HostMessage m;
    while (window.WaitFor(&m, 60s))
        if (m.kind == ftpman::HostMessage::Notification && IsFinalNotification(m.wParam)) break;
    EXPECT_TRUE(IsFinalNotification(m.wParam)) << "the job ended";
    run.result = manager->GetLastResult();
    manager->Release();
    run.told = reports.told;
    for (auto& e : fs::recursive_directory_iterator(dest.path()))
        if (e.is_regular_file())
            run.placed[fs::relative(e.path(), dest.path()).string()] = ReadFile(e.path());
    if (!log.empty())
        for (const LoggedCommand& logged : LoggedCommands(log)) {
            if (logged.command == "RETR") ++run.fetches[logged.argument];
            if (logged.command == "HASH" || logged.command.starts_with("X"))
                ++run.hashes[logged.argument];
        }
    return run;
}

// The site: small files, one of some hundred KiB, one that comes in ranges.
const std::map<std::string, std::string>& Site() {
    static const std::map<std::string, std::string> site = {
        {"a.pdf", "a small file"},
        {"b.bin", PseudoRandomBytes(300 << 10, 2)},
        {"sub/c.jpg", PseudoRandomBytes(5000, 3)},
        {"big.bin", PseudoRandomBytes(3 << 20, 4)},
    };
    return site;
}

void MakeSite(const TempDir& root) {
    for (const auto& [path, content] : Site()) WriteFile(root / path, content);
}

// What each file should come out as: copied with `verified`, unless named.
struct Expected {
    std::string verified;                   // for every file not named below
    std::map<std::string, Told> exceptions; // by remote path; reason: a part of it
};

void Check(const JobRun& run, const Expected& expected) {
    for (const auto& [path, content] : Site()) {
        SCOPED_TRACE(path);
        const std::string remote = "/" + path;
        auto it = run.told.find(remote);
        ASSERT_NE(it, run.told.end()) << "reported";
        auto named = expected.exceptions.find(remote);
        const Told want = named != expected.exceptions.end()
                              ? named->second
                              : Told{FileCopied, expected.verified, ""};
        EXPECT_EQ(it->second.outcome, want.outcome) << it->second.reason;
        EXPECT_EQ(it->second.verified, want.outcome == FileCopied ? want.verified : "");
        if (want.reason.empty())
            EXPECT_EQ(it->second.reason, "");
        else
            EXPECT_NE(it->second.reason.find(want.reason), std::string::npos)
                << it->second.reason;
        auto placed = run.placed.find(path);
        if (want.outcome == FileCopied) {
            ASSERT_NE(placed, run.placed.end());
            EXPECT_TRUE(placed->second == content) << "byte for byte";
        } else {
            EXPECT_EQ(placed, run.placed.end()) << "nothing placed";
        }
    }
    EXPECT_EQ(run.placed.size(), [&] {
        size_t copied = 0;
        for (const auto& [path, told] : run.told) copied += told.outcome == FileCopied;
        return copied;
    }()) << "nothing else in DEST";
}

TEST(Verify, ProftpdHashesEveryFileWithTheStrongestItOffers) {
    if (std::string why = ProftpdUnavailable(); !why.empty()) GTEST_SKIP() << why;
    struct Case {
        const char* label;
        std::string config;
        std::uint32_t flags;
        Expected expected;
    };
    const Case cases[] = {
        // HASH's current algorithm is SHA-1: OPTS HASH selects SHA-512.
        {"HASH, every algorithm", TestServer::ProftpdDigest(), 0, {"SHA-512", {}}},
        {"HASH of MD5 and CRC32 only", TestServer::ProftpdDigest("DigestAlgorithms md5 crc32\n"),
         0, {"MD5", {}}},
        // A limit on what it hashes is a refusal: the size alone stands.
        {"hashes up to 10 KiB", TestServer::ProftpdDigest("DigestMaxSize 10240\n"), 0,
         {"SHA-512",
          {{"/b.bin", {FileCopied, "size-only", ""}}, {"/big.bin", {FileCopied, "size-only", ""}}}}},
        {"hashes up to 10 KiB, required", TestServer::ProftpdDigest("DigestMaxSize 10240\n"),
         JobVerifyRequired,
         {"SHA-512",
          {{"/b.bin", {UncopiedNotFetched, "", "it cannot be verified: the server gave no SHA-512"}},
           {"/big.bin",
            {UncopiedNotFetched, "", "it cannot be verified: the server gave no SHA-512"}}}}},
        {"verification off", TestServer::ProftpdDigest(), JobVerifyOff, {"size-only", {}}},
    };
    TempDir root;
    MakeSite(root);
    for (const Case& c : cases)
        for (unsigned connections : {1u, 8u}) {
            SCOPED_TRACE(std::string(c.label) + ", " + std::to_string(connections));
            TestServer server = TestServer::Proftpd(root.path(), c.config);
            JobRun run = RunJob(server, connections, c.flags);
            Check(run, c.expected);
        }
}

TEST(Verify, TheTestServersHashesAndFaults) {
    const std::string wrong = "the server's SHA-256 of /b.bin is ";
    struct Case {
        const char* label;
        std::vector<std::string> faults;
        std::uint32_t flags;
        Expected expected;
        int bFetches;  // how often b.bin is fetched
    };
    const Case cases[] = {
        {"HASH", {kHashes}, 0, {"SHA-256", {}}, 1},
        {"XSHA512 alone", {"x-hashes=XSHA512"}, 0, {"SHA-512", {}}, 1},
        {"XSHA256 alone", {"x-hashes=XSHA256"}, 0, {"SHA-256", {}}, 1},
        {"XSHA1 alone", {"x-hashes=XSHA1"}, 0, {"SHA-1", {}}, 1},
        {"XSHA alone", {"x-hashes=XSHA"}, 0, {"SHA-1", {}}, 1},
        {"XMD5 alone", {"x-hashes=XMD5"}, 0, {"MD5", {}}, 1},
        {"XCRC alone", {"x-hashes=XCRC"}, 0, {"CRC32", {}}, 1},
        {"the strongest of the X-commands", {"x-hashes=XCRC|XMD5|XSHA1"}, 0, {"SHA-1", {}}, 1},
        {"HASH before the X-commands", {"hashes=MD5*", "x-hashes=XSHA256"}, 0, {"MD5", {}}, 1},
        {"a wrong hash once: fetched again, placed", {kHashes, "wrong-hash=b.bin:1"}, 0,
         {"SHA-256", {}}, 2},
        {"a wrong hash twice: named, nothing placed", {kHashes, "wrong-hash=b.bin:2"}, 0,
         {"SHA-256", {{"/b.bin", {UncopiedNotFetched, "", wrong}}}}, 2},
        {"a refused hash: the size alone", {kHashes, "refuse-hash=b.bin"}, 0,
         {"SHA-256", {{"/b.bin", {FileCopied, "size-only", ""}}}}, 1},
        {"a refused hash, required", {kHashes, "refuse-hash=b.bin"}, JobVerifyRequired,
         {"SHA-256",
          {{"/b.bin", {UncopiedNotFetched, "", "the server gave no SHA-256 of it: 550"}}}}, 1},
        {"a hash of another range: no hash of the file", {kHashes, "range-hash=b.bin"}, 0,
         {"SHA-256", {{"/b.bin", {FileCopied, "size-only", ""}}}}, 1},
        {"a slow hash", {kHashes, "slow-hash=0.5"}, 0, {"SHA-256", {}}, 1},
        {"a server that reads one command a write", {kHashes, "one-command-per-recv"}, 0,
         {"SHA-256", {}}, 1},
        {"no hash offered", {}, 0, {"size-only", {}}, 1},
    };
    TempDir root;
    MakeSite(root);
    for (const Case& c : cases)
        for (unsigned connections : {1u, 8u}) {
            SCOPED_TRACE(std::string(c.label) + ", " + std::to_string(connections));
            TempDir logs;
            TestServer server = TestServer::Pyftpd(root.path(), c.faults, logs / "log");
            JobRun run = RunJob(server, connections, c.flags, logs / "log");
            Check(run, c.expected);
            EXPECT_EQ(run.fetches["/b.bin"], c.bFetches);
            if (c.expected.verified != "size-only") {
                EXPECT_EQ(run.hashes["/a.pdf"], 1) << "asked once per fetch";
            }
        }
}

TEST(Verify, AFileInRangesIsCheckedAsAWhole) {
    struct Case {
        const char* label;
        std::vector<std::string> faults;
        int bigFetches;  // RETR of big.bin: its ranges, then a whole fetch where it differed
        bool whole;      // fetched whole after its ranges
    };
    const Case cases[] = {
        {"its hash matches", {kHashes}, 0, false},
        {"a wrong hash once: fetched whole, placed", {kHashes, "wrong-hash=big.bin:1"}, 0, true},
    };
    TempDir root;
    MakeSite(root);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir logs;
        TestServer server = TestServer::Pyftpd(root.path(), c.faults, logs / "log");
        JobRun run = RunJob(server, 8, 0, logs / "log");
        Check(run, {"SHA-256", {}});
        const int ranges = run.fetches["/big.bin"] - (c.whole ? 1 : 0);
        EXPECT_GT(ranges, 1) << "it came in ranges";
        EXPECT_EQ(run.hashes["/big.bin"], c.whole ? 2 : 1)
            << "one hash of the whole file after its ranges, one after the whole fetch";
    }
}

TEST(Verify, RequiredAgainstAServerWithoutHashesPlacesNothing) {
    TempDir root;
    MakeSite(root);
    for (unsigned connections : {1u, 8u}) {
        SCOPED_TRACE(connections);
        TestServer server = TestServer::Vsftpd(root.path());
        JobRun run = RunJob(server, connections, JobVerifyRequired);
        Expected expected{"", {}};
        for (const auto& [path, content] : Site())
            expected.exceptions["/" + path] = {
                UncopiedNotFetched, "", "it cannot be verified: the server offers no hash"};
        Check(run, expected);
        EXPECT_TRUE(run.placed.empty());
    }
}

}  // namespace
