// The client's conversation with real servers: what each says when a
// transfer is cut, and that the next command is answered in step.
#include <gtest/gtest.h>

#include <string>

#include "platform/internet.h"
#include "platform/staging.h"
#include "platform/strings.h"
#include "support/staged_files.h"
#include "support/test_files.h"
#include "support/test_servers.h"

namespace {

struct Internet {
    HINTERNET handle = platform::InternetOpenW();
    ~Internet() {
        if (handle) platform::InternetCloseHandle(handle);
    }
};

struct CutServer {
    const char* name;
    TestServer (*start)(const std::string& root);
    std::string (*unavailable)();
};

std::string Available() { return ""; }

const CutServer kCutServers[] = {
    {"pyftpdlib", [](const std::string& root) { return TestServer::Pyftpd(root); }, Available},
    {"vsftpd", [](const std::string& root) { return TestServer::Vsftpd(root); }, Available},
    {"proftpd", TestServer::Proftpd, ProftpdUnavailable},
    {"pure_ftpd", TestServer::PureFtpd, PureFtpdUnavailable},
};

class CutTransfer : public testing::TestWithParam<CutServer> {};

// Each server ends a transfer cut at a range's end in its own way (426,
// 451, 226, or a second preliminary reply and nothing more): the client
// reads it at once, and the next commands are answered in step. With the
// receive time-out shortened, a client that waited for a reply never coming
// fails here instead of taking minutes.
TEST_P(CutTransfer, EveryServersEndOfACutRangeIsReadAndTheNextCommandAnsweredInStep) {
    if (std::string why = GetParam().unavailable(); !why.empty()) GTEST_SKIP() << why;
    TempDir root, local;
    // Larger than the sockets hold, so that each cut finds the server sending.
    const std::string content = PseudoRandomBytes(24 << 20, 31);
    WriteFile(root / "big.bin", content);
    TestServer server = GetParam().start(root.path());
    Internet internet;
    platform::InternetSetTimeout(internet.handle, INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT, 20000);
    HINTERNET connection = platform::InternetConnectW(internet.handle, server.Host());
    ASSERT_NE(connection, nullptr) << "error " << platform::GetLastError();
    const WString remote = platform::WideFromUtf8(server.SitePath("big.bin"));
    platform::StagingArea area(platform::WideFromUtf8(local.path()));
    platform::StagedFile file = StageFile(area, local / "big", "");
    ASSERT_TRUE(file.IsOpen());
    const std::uint64_t third = content.size() / 3;
    for (std::uint64_t offset : {std::uint64_t(0), third}) {
        std::uint64_t received = 0;
        ASSERT_TRUE(platform::FtpGetFileRangeW(connection, remote, file, offset, third, false,
                                               &received))
            << "range at " << offset << ": error " << platform::GetLastError();
        EXPECT_EQ(received, third);
    }
    std::uint64_t received = 0;
    ASSERT_TRUE(platform::FtpGetFileRangeW(connection, remote, file, 2 * third,
                                           content.size() - 2 * third, true, &received))
        << "the last range: error " << platform::GetLastError();
    EXPECT_TRUE(StagedHolds(file, content));
    platform::InternetCloseHandle(connection);
}

void PrintTo(const CutServer& server, std::ostream* out) { *out << server.name; }

INSTANTIATE_TEST_SUITE_P(Servers, CutTransfer, testing::ValuesIn(kCutServers),
                         [](const testing::TestParamInfo<CutServer>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
