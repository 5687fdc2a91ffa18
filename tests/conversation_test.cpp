// The client's conversation with real servers: what each says when a
// transfer is cut, and that the next command is answered in step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

HINTERNET ConnectShort(const Internet& internet, const TestServer& server) {
    // Short enough that a reply never coming fails the test, not the run.
    platform::InternetSetTimeout(internet.handle, INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT, 20000);
    platform::InternetSetTimeout(internet.handle, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, 20000);
    HINTERNET connection = platform::InternetConnectW(internet.handle, server.Host());
    EXPECT_NE(connection, nullptr) << "error " << platform::GetLastError();
    return connection;
}

// Lists `folder` to its end; the names listed, or empty with `*error`.
std::vector<std::string> ListNames(HINTERNET connection, const std::string& folder, DWORD* error) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW record;
    HINTERNET find =
        platform::FtpFindFirstFileW(connection, platform::WideFromUtf8(folder + "/*"), &record);
    *error = find == nullptr ? platform::GetLastError() : 0;
    if (find == nullptr) return names;
    do names.push_back(platform::Utf8FromWide(record.cFileName));
    while (platform::InternetFindNextFileW(find, &record));
    if (platform::GetLastError() != ERROR_NO_MORE_FILES) *error = platform::GetLastError();
    platform::InternetCloseHandle(find);
    return names;
}

// A small server may read one command per receive and drop the rest of
// what that receive brought: the client sends it one command a write, and
// still learns each file's exact time.
TEST(Conversation, AServerThatReadsOneCommandPerReceiveGetsOneCommandAWrite) {
    TempDir root, local;
    const std::string content = PseudoRandomBytes(5000, 32);
    for (const char* name : {"a.pdf", "b.pdf"}) WriteFile(root / name, content);
    const std::string log = (local / "log");
    TestServer server = TestServer::Pyftpd(root.path(), {"one-command-per-recv", "no-mlsd"}, log);
    Internet internet;
    HINTERNET connection = ConnectShort(internet, server);
    ASSERT_NE(connection, nullptr);
    DWORD error = 0;
    EXPECT_EQ(ListNames(connection, "", &error).size(), 2u);
    EXPECT_EQ(error, 0u);
    platform::StagingArea area(platform::WideFromUtf8(local.path()));
    for (const char* name : {"a.pdf", "b.pdf"}) {
        SCOPED_TRACE(name);
        platform::StagedFile file = StageFile(area, local / name, "");
        FILETIME exact{};
        ASSERT_TRUE(platform::FtpGetFileW(connection, platform::WideFromUtf8(std::string("/") + name),
                                          file, &exact))
            << "error " << platform::GetLastError();
        EXPECT_TRUE(StagedHolds(file, content));
        EXPECT_NE(FileTimeToU64(exact), 0u) << "MDTM answered";
    }
    platform::InternetCloseHandle(connection);
    const std::string said = ReadFile(log);
    EXPECT_NE(said.find(" MDTM /b.pdf\n"), std::string::npos) << said;
    EXPECT_NE(said.find(" RETR /b.pdf\n"), std::string::npos) << said;
}

// A server without FEAT that answers MDTM (netkit's): the first file's time
// is asked once and used; after a refusal it is never asked again.
TEST(Conversation, MdtmIsTriedOnceWhereFeatDoesNotOfferIt) {
    TempDir root, local;
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) WriteFile(root / name, name);
    struct Case {
        const char* label;
        std::vector<std::string> faults;
        std::size_t mdtms;  // MDTMs sent for three files
        bool timed;         // the files after the first get their exact time
    } cases[] = {
        {"answered", {"no-feat", "no-mlsd"}, 3, true},
        {"refused at once", {"no-feat", "no-mlsd", "refuse-mdtm=a.pdf"}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string log = local / (std::string(c.label) + ".log");
        TestServer server = TestServer::Pyftpd(root.path(), c.faults, log);
        Internet internet;
        HINTERNET connection = ConnectShort(internet, server);
        ASSERT_NE(connection, nullptr);
        platform::StagingArea area(platform::WideFromUtf8(local.path()));
        for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
            SCOPED_TRACE(name);
            platform::StagedFile file = StageFile(area, local / name, "");
            FILETIME exact{};
            ASSERT_TRUE(platform::FtpGetFileW(
                connection, platform::WideFromUtf8(std::string("/") + name), file, &exact))
                << "error " << platform::GetLastError();
            if (std::string(name) != "a.pdf") {
                EXPECT_EQ(FileTimeToU64(exact) != 0, c.timed);
            }
        }
        platform::InternetCloseHandle(connection);
        const std::string said = ReadFile(log);
        std::size_t mdtms = 0;
        for (std::size_t at = said.find(" MDTM "); at != std::string::npos;
             at = said.find(" MDTM ", at + 1))
            ++mdtms;
        EXPECT_EQ(mdtms, c.mdtms) << said;
    }
}

// A server that resets the data connection once it has sent everything and
// its 226: the listing and the file are whole, and judged so.
TEST(Conversation, ADataConnectionResetAfterItsLastByteAndThe226IsAnEnd) {
    TempDir root, local;
    const std::string content = PseudoRandomBytes(300000, 33);
    WriteFile(root / "f.bin", content);
    WriteFile(root / "g.txt", "g");
    TestServer server = TestServer::Pyftpd(root.path(), {"reset-after-226=*"});
    Internet internet;
    HINTERNET connection = ConnectShort(internet, server);
    ASSERT_NE(connection, nullptr);
    DWORD error = 0;
    std::vector<std::string> names = ListNames(connection, "", &error);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(names.size(), 2u);
    platform::StagingArea area(platform::WideFromUtf8(local.path()));
    platform::StagedFile file = StageFile(area, local / "f.bin", "");
    ASSERT_TRUE(platform::FtpGetFileW(connection, WS("/f.bin"), file))
        << "error " << platform::GetLastError();
    EXPECT_TRUE(StagedHolds(file, content));
    platform::InternetCloseHandle(connection);
}

void PrintTo(const CutServer& server, std::ostream* out) { *out << server.name; }

INSTANTIATE_TEST_SUITE_P(Servers, CutTransfer, testing::ValuesIn(kCutServers),
                         [](const testing::TestParamInfo<CutServer>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
