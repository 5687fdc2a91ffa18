// A reset late in a big file, through the library as a host meets it: the
// retry after the reconnect continues after the staged part where the part
// still belongs to the file and the server can restart there, and fetches the
// file whole otherwise. The bytes are counted at the server.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "platform/strings.h"
#include "support/library_host.h"
#include "support/test_files.h"
#include "support/test_servers.h"

namespace {

using namespace std::chrono_literals;
using Sequence = std::vector<Notification>;

constexpr std::uint64_t kSize = 64 * 1024 * 1024;
constexpr long long kRemoteSeconds = 1700000000;
constexpr UINT kMessage = 0x8177;

WString Wide(const std::string& text) { return platform::WideFromUtf8(text); }

// The offsets of every REST in a server log ("<connection> REST <offset>").
std::vector<std::uint64_t> RestOffsets(const std::string& log) {
    std::vector<std::uint64_t> offsets;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        int connection;
        std::string command;
        std::uint64_t offset;
        if (words >> connection >> command >> offset && command == "REST") offsets.push_back(offset);
    }
    return offsets;
}

}  // namespace

TEST(ResumeThroughTheLibrary, AResetAt90PercentOfABigFileCostsOnlyTheRest) {
    const std::string original = PseudoRandomBytes(kSize, 23);
    std::string complement = original;
    for (char& byte : complement) byte = char(~byte);
    const std::string grown = original + std::string(1000, '+');
    struct {
        const char* label;
        const char* fault;  // besides the reset; null: none
        bool restSent;
        bool resumes;
        const std::string* content;  // what arrives
        const char* reset = "reset-at=big.bin:0.9";
    } cases[] = {
        {"REST STREAM offered", nullptr, true, true, &original},
        {"REST answered 502", "refuse-rest=502", true, false, &original},
        {"no REST STREAM in FEAT", "hide-rest", false, false, &original},
        {"other bytes, a day later (MDTM)", "change-on-reset=same-size", false, false, &complement},
        {"1000 bytes longer, the same time (SIZE)", "change-on-reset=grow", false, false, &grown},
        // The server's 426 comes before the reset: still a reset.
        {"the data connection alone reset", nullptr, true, true, &original,
         "reset-data-at=big.bin:0.9"},
    };
    const DownloadOptions all = {FolderTree, 0, 0, OverwriteAlways};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir root, dest, logDir;
        WriteFile(root / "big.bin", original);
        SetFileTime(root / "big.bin", kRemoteSeconds);
        std::vector<std::string> faults = {c.reset, "count-sent"};
        if (c.fault) faults.push_back(c.fault);
        TestServer server = TestServer::Pyftpd(root.path(), faults, logDir / "log");
        HostManager m;
        ftpman::MessageWindow window;
        ASSERT_EQ(m->StartDownload(window.Handle(), &all, server.Host().c_str(),
                                   Wide(dest.path()).c_str(), kMessage),
                  ResultOk);
        EXPECT_EQ(PumpUntilFinal(window, 120s),
                  (Sequence{{NotifyStarted, 0}, {NotifyConnected, 0}, {NotifyProgress, 100},
                            {NotifyFinished, 100}}));
        EXPECT_EQ(m->GetLastResult(), ResultOk);
        EXPECT_TRUE(Holds(dest / "big.bin", *c.content));
        // A changed file still gets its listed time; only an unchanged one is held to it here.
        if (c.content == &original) {
            EXPECT_EQ(LastWriteSeconds(dest / "big.bin"), kRemoteSeconds);
        }

        std::vector<SentFile> sent = SentFilesOnceLogged(logDir / "log", 2);
        const std::string log = ReadFile(logDir / "log");
        ASSERT_EQ(sent.size(), 2u) << log;
        EXPECT_EQ(sent[0].offset, 0u);
        EXPECT_EQ(sent[0].bytes, kSize * 9 / 10) << "the reset came at 90 %";
        EXPECT_GT(sent[1].connection, sent[0].connection) << "the retry runs on a new connection";
        std::vector<std::uint64_t> rests = RestOffsets(log);
        ASSERT_EQ(rests.size(), c.restSent ? 1u : 0u) << log;
        if (c.resumes) {
            // What arrived before the reset, not more: the bytes would not match otherwise.
            EXPECT_GE(rests[0], kSize / 2);
            EXPECT_LE(rests[0], sent[0].bytes);
            EXPECT_EQ(sent[1].offset, rests[0]);
            EXPECT_EQ(sent[1].bytes, kSize - rests[0]) << "only the rest goes out again";
            EXPECT_LE(sent[0].bytes + sent[1].bytes, kSize * 115 / 100);
        } else {
            EXPECT_EQ(sent[1].offset, 0u);
            EXPECT_EQ(sent[1].bytes, c.content->size()) << "the whole file again";
        }
    }
}
