// Faults end to end through the export: for each, the result and the
// notifications a host receives, no partial file at any local path, and no
// temporary file or folder left behind.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "platform/strings.h"
#include "support/library_host.h"
#include "support/scoped_env.h"
#include "support/test_files.h"
#include "support/test_servers.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

enum class HostKind { Server, Unknown, Refused };
enum class Setup { None, FileBlocksFolder, SmallVolume, TempUnwritable };

struct Fault {
    const char* name;
    std::vector<std::string> serverFaults;
    std::vector<std::string> tree;  // files of the remote site
    HostKind host;
    Setup setup;
    ResultCode result;
    std::vector<WPARAM> codes;  // the notifications, in order
    bool copyError;             // a file could not be placed and the host was told
};

// gtest names each case by this.
void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

const std::string kBig = "big/big.bin";
const std::vector<WPARAM> kConnectFailed = {NotifyStarted, NotifyFailed};
const std::vector<WPARAM> kEndedBeforeProgress = {NotifyStarted, NotifyConnected, NotifyFailed};

const Fault kFaults[] = {
    {"UnknownHost", {}, {"a.jpg"}, HostKind::Unknown, Setup::None, ResultConnectFailed,
     kConnectFailed, false},
    {"RefusedConnection", {}, {"a.jpg"}, HostKind::Refused, Setup::None, ResultConnectFailed,
     kConnectFailed, false},
    {"NeverGreets", {"never-greet"}, {"a.jpg"}, HostKind::Server, Setup::None,
     ResultConnectTimeout, kConnectFailed, false},
    {"LoginNeverCompletes", {"hang-login"}, {"a.jpg"}, HostKind::Server, Setup::None,
     ResultConnectTimeout, kConnectFailed, false},
    {"RefusedLogin", {"refuse-login"}, {"a.jpg"}, HostKind::Server, Setup::None,
     ResultConnectFailed, kConnectFailed, false},
    {"ResetOnceInAFile", {"reset=big.bin:1"}, {kBig}, HostKind::Server, Setup::None, ResultOk,
     {NotifyStarted, NotifyConnected, NotifyProgress, NotifyFinished}, false},
    {"ResetTwiceInAFile", {"reset=big.bin:2"}, {kBig}, HostKind::Server, Setup::None,
     ResultDownloadFailed, kEndedBeforeProgress, false},
    {"RefusedFolder", {"fail-list=/sub"}, {"a.jpg", "sub/c.pdf"}, HostKind::Server, Setup::None,
     InternetResultBase - 12003, kEndedBeforeProgress, false},
    {"ServerKilledDuringTheWalk", {"die-list=/sub"}, {"a.jpg", "sub/c.pdf"}, HostKind::Server,
     Setup::None, InternetResultBase - 12031, kEndedBeforeProgress, false},
    {"ServerKilledInAFile", {"die=big.bin"}, {kBig}, HostKind::Server, Setup::None,
     ResultConnectFailed, kEndedBeforeProgress, false},
    {"DestinationCannotBeWritten", {}, {"sub/c.pdf"}, HostKind::Server, Setup::FileBlocksFolder,
     ResultOk, {NotifyStarted, NotifyConnected, NotifyProgress, NotifyFinished}, true},
    {"DestinationFillsUp", {}, {kBig}, HostKind::Server, Setup::SmallVolume, ResultOk,
     {NotifyStarted, NotifyConnected, NotifyProgress, NotifyFinished}, true},
    {"TemporaryFolderUnwritable", {}, {"a.jpg", "sub/c.pdf"}, HostKind::Server,
     Setup::TempUnwritable, ResultDownloadFailed,
     {NotifyStarted, NotifyConnected, NotifyProgress, NotifyProgress, NotifyFailed}, false},
};

std::string Content(const std::string& path) {
    return path == kBig ? std::string(1 << 20, 'B') : "content of " + path;
}

class FaultMatrix : public ::testing::TestWithParam<Fault> {
protected:
    void TearDown() override {
        if (mounted_) umount2(dest_.path().c_str(), MNT_DETACH);
    }

    // Every file at a local path is a complete copy of its remote file.
    void ExpectNothingPartial(const Fault& fault) {
        for (auto& e : fs::recursive_directory_iterator(dest_.path())) {
            if (!e.is_regular_file()) continue;
            std::string relative = fs::relative(e.path(), dest_.path()).string();
            if (relative == "sub" && fault.setup == Setup::FileBlocksFolder) continue;
            bool known = false;
            for (const std::string& f : fault.tree) known |= f == relative;
            EXPECT_TRUE(known) << "unexpected file " << relative;
            if (known) {
                EXPECT_EQ(ReadFile(e.path()), Content(relative)) << relative;
            }
        }
    }

    TempDir root_, dest_, temp_;
    ScopedEnv tmpdir_{"TMPDIR", temp_.path().c_str()};  // the job's temporary folder
    bool mounted_ = false;
};

}  // namespace

TEST_P(FaultMatrix, ReportsTheFaultAndLeavesNothingHalfDone) {
    const Fault& fault = GetParam();
    for (const std::string& f : fault.tree) WriteFile(root_ / f, Content(f));

    std::optional<ScopedEnv> unwritableTemp;
    switch (fault.setup) {
    case Setup::None:
        break;
    case Setup::FileBlocksFolder:
        WriteFile(dest_ / "sub", "a file where the folder must go");
        break;
    case Setup::SmallVolume:
        if (geteuid() != 0 ||
            mount("tmpfs", dest_.path().c_str(), "tmpfs", 0, "size=256k") != 0)
            GTEST_SKIP() << "a small volume needs root and tmpfs";
        mounted_ = true;
        break;
    case Setup::TempUnwritable:
        WriteFile(temp_ / "file", "");
        unwritableTemp.emplace("TMPDIR", (temp_ / "file").c_str());  // no folder below a file
        break;
    }

    TestServer server;
    WString host;
    if (fault.host == HostKind::Server) {
        server = TestServer::Pyftpd(root_.path(), fault.serverFaults);
        host = server.Host();
    } else if (fault.host == HostKind::Unknown) {
        host = UnknownHost();
    } else {
        host = platform::WideFromUtf8("127.0.0.1:" + std::to_string(UnusedPort()));
    }

    IFtpMan* manager = LoadedExport()();
    ASSERT_NE(manager, nullptr);
    ftpman::MessageWindow window;
    const DownloadOptions options = {FolderTree, 0, 0, OverwriteAlways};
    ASSERT_EQ(manager->StartDownload(window.Handle(), &options, host.c_str(),
                                     platform::WideFromUtf8(dest_.path()).c_str(), 5),
              ResultOk);

    std::vector<WPARAM> codes;
    bool copyError = false;
    ftpman::HostMessage m;
    while (window.WaitFor(&m, 40s)) {
        if (m.kind == ftpman::HostMessage::CopyError) copyError = true;
        if (m.kind != ftpman::HostMessage::Notification) continue;
        codes.push_back(m.wParam);
        if (IsFinalNotification(m.wParam)) break;
    }
    EXPECT_EQ(codes, fault.codes);
    EXPECT_EQ(manager->GetLastResult(), fault.result);
    EXPECT_EQ(copyError, fault.copyError);
    manager->Release();

    ExpectNothingPartial(fault);
    if (fault.setup != Setup::TempUnwritable) {
        EXPECT_TRUE(fs::is_empty(temp_.path()));
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                             return std::string(info.param.name);
                         });
