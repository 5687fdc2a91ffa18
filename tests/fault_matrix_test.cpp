// Faults end to end through the export: for each, the result and the
// notifications a host receives, no partial file at any local path, and no
// temporary file or folder left behind.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <tuple>

#include "ftpman/result_text.h"
#include "platform/strings.h"
#include "support/library_host.h"
#include "support/scoped_env.h"
#include "support/test_files.h"
#include "support/test_servers.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Chooses what the job connects to. Only Server is started with the row's serverFaults; Vsftpd
// runs without them, so a row for it must get its fault from a Setup. Unknown and Refused start no
// server at all.
enum class HostKind { Server, Vsftpd, Unknown, Refused };
// Local state prepared before the job starts. SmallVolume and ReadOnlyMount need a mount, and the
// case is skipped where that fails. DanglingLink alters the served folder, the others the
// destination or the temporary folder.
enum class Setup { None, FileBlocksFolder, SmallVolume, TempUnwritable, ReadOnlyMount, DanglingLink };

// One row of the matrix. It is run once for each connection count, so its expected values must not
// depend on how many connections fetch the files.
struct Fault {
    const char* name;
    std::vector<std::string> serverFaults;
    std::vector<std::string> tree;  // files of the remote site
    HostKind host;
    Setup setup;
    ResultCode result;
    std::vector<WPARAM> codes;  // the notifications, in order
    // Kept apart from notFetched: here the fetch itself is not reported as failed. Both lower the
    // expected number of copied files.
    bool copyError;             // a file could not be placed and the host was told
    std::vector<std::string> notFetched;  // the remote paths the host was told of
    // Matched as a substring. With a failed result, "" demands that no failure reason comes at
    // all; with a good result, "" matches whatever a notice says.
    const char* reason;         // in the failure reason, or in every notice; "" for none
};

// gtest names each case by this.
void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

// The .bin ending makes Content() return 1 MiB for it. The host is told of it by its remote path,
// with a leading slash.
const std::string kBig = "big/big.bin";
// Like the other constants here, this must stay above kFaults, which copies it: globals of one
// file are initialized from top to bottom. It holds no NotifyConnected, so these rows expect no
// tally of copied files.
const std::vector<WPARAM> kConnectFailed = {NotifyStarted, NotifyFailed};
const std::vector<WPARAM> kEndedBeforeProgress = {NotifyStarted, NotifyConnected, NotifyFailed};
const std::vector<WPARAM> kOneFile = {NotifyStarted, NotifyConnected, NotifyProgress,
                                      NotifyFinished};
// Also expected where one of the three files fails: a file that could not be fetched still counts
// as progress, and the job goes on to the next.
const std::vector<WPARAM> kThreeFiles = {NotifyStarted,  NotifyConnected, NotifyProgress,
                                         NotifyProgress, NotifyProgress,  NotifyFinished};
// Rows break b.jpg, so that a file before it and one after it show that the job carries on. Its
// content, "content of b.jpg", is 16 bytes long, which is where "4 of 16 bytes" in a row below
// comes from.
const std::vector<std::string> kThree = {"a.jpg", "b.jpg", "c.jpg"};

// Fields follow the order of Fault. Some rows differ only in degree: one reset within a file is
// recovered from and ends in ResultOk, while two resets in the same file end the job with
// ResultDownloadFailed.
const Fault kFaults[] = {
    {"UnknownHost", {}, {"a.jpg"}, HostKind::Unknown, Setup::None, ResultConnectFailed,
     kConnectFailed, false, {}, "the host name could not be resolved (error 12007)"},
    {"RefusedConnection", {}, {"a.jpg"}, HostKind::Refused, Setup::None, ResultConnectFailed,
     kConnectFailed, false, {}, "no connection could be made to the server (error 12029)"},
    {"NeverGreets", {"never-greet"}, {"a.jpg"}, HostKind::Server, Setup::None,
     ResultConnectTimeout, kConnectFailed, false, {}, " sent no greeting"},
    {"LoginNeverCompletes", {"hang-login"}, {"a.jpg"}, HostKind::Server, Setup::None,
     ResultConnectTimeout, kConnectFailed, false, {}, " did not answer the login"},
    {"RefusedLogin", {"refuse-login"}, {"a.jpg"}, HostKind::Server, Setup::None,
     ResultConnectFailed, kConnectFailed, false, {},
     "the server refused the login (error 12014): 530 Login incorrect."},
    {"BusyGreeting", {"greet-421"}, {"a.jpg"}, HostKind::Server, Setup::None,
     ResultConnectFailed, kConnectFailed, false, {},
     "(error 12031): 421 Too many connections from this address."},
    {"ResetOnceInAFile", {"reset=big.bin:1"}, {kBig}, HostKind::Server, Setup::None, ResultOk,
     kOneFile, false, {}, ""},
    {"ResetTwiceInAFile", {"reset-at=big.bin:0.5:2"}, {kBig}, HostKind::Server, Setup::None,
     ResultDownloadFailed, kEndedBeforeProgress, false, {"/big/big.bin"},
     "the server dropped the connection (error 12031)"},
    {"RefusedFolder", {"fail-list=/sub"}, {"a.jpg", "sub/c.pdf"}, HostKind::Server, Setup::None,
     InternetResultBase - 12003, kEndedBeforeProgress, false, {}, "550 /sub: not available."},
    {"MlsdRefusedAfterFeat", {"refuse-mlsd"}, {"a.jpg", "sub/c.pdf"}, HostKind::Server,
     Setup::None, ResultOk,
     {NotifyStarted, NotifyConnected, NotifyProgress, NotifyProgress, NotifyFinished}, false, {},
     ""},
    {"ServerKilledDuringTheWalk", {"die-list=/sub"}, {"a.jpg", "sub/c.pdf"}, HostKind::Server,
     Setup::None, InternetResultBase - 12031, kEndedBeforeProgress, false, {},
     "the server dropped the connection (error 12031)"},
    // Without MLSD, listed with LIST: the same faults, the same ends.
    {"RefusedFolderThroughList", {"no-mlsd", "fail-list=/sub"}, {"a.jpg", "sub/c.pdf"},
     HostKind::Server, Setup::None, InternetResultBase - 12003, kEndedBeforeProgress, false, {},
     "550 /sub: not available."},
    {"ServerKilledDuringAListListing", {"no-mlsd", "die-list=/sub"}, {"a.jpg", "sub/c.pdf"},
     HostKind::Server, Setup::None, InternetResultBase - 12031, kEndedBeforeProgress, false, {},
     "the server dropped the connection (error 12031)"},
    {"ServerKilledInAFile", {"die=big.bin"}, {kBig}, HostKind::Server, Setup::None,
     ResultConnectFailed, kEndedBeforeProgress, false, {"/big/big.bin"},
     "connecting again after the server dropped the connection failed"},
    {"RefusedFetchInTheMiddle", {"refuse-retr=b.jpg"}, kThree, HostKind::Server, Setup::None,
     ResultOk, kThreeFiles, false, {"/b.jpg"}, "550 b.jpg: permission denied by the test server."},
    {"AbortedFetchInTheMiddle", {"abort=b.bin"}, {"a.jpg", "b.bin", "c.jpg"}, HostKind::Server,
     Setup::None, ResultOk, kThreeFiles, false, {"/b.bin"},
     "426 Transfer aborted by the test server."},
    {"ShortFetchInTheMiddle", {"short=b.jpg:4"}, kThree, HostKind::Server, Setup::None, ResultOk,
     kThreeFiles, false, {"/b.jpg"}, "the transfer ended after 4 of 16 bytes"},
    {"GarbledReplyInTheMiddle", {"garble-retr=b.jpg"}, kThree, HostKind::Server, Setup::None,
     ResultOk, kThreeFiles, false, {"/b.jpg"}, "the server's reply could not be understood"},
    {"DanglingLinkOnVsftpd", {}, {"a.jpg", "c.jpg"}, HostKind::Vsftpd, Setup::DanglingLink,
     ResultOk, kThreeFiles, false, {"/b.jpg"}, "550 Failed to open file."},
    {"DestinationCannotBeWritten", {}, {"sub/c.pdf"}, HostKind::Server, Setup::FileBlocksFolder,
     ResultOk, kOneFile, true, {}, ""},
    {"DestinationFillsUp", {}, {kBig}, HostKind::Server, Setup::SmallVolume, ResultDownloadFailed,
     {NotifyStarted, NotifyConnected, NotifyProgress, NotifyFailed}, false, {"/big/big.bin"},
     "No space left on device"},
    // While the first file is slow to come, the big one after it fills the
    // volume, and the small ones after that are fetched ahead: they get
    // their turn once its part has gone.
    {"BigFileFillsTheDestinationAhead", {"slow-retr=a.jpg:1"},
     {"a.jpg", "b.bin", "c.jpg", "d.jpg", "e.jpg"},
     HostKind::Server, Setup::SmallVolume, ResultOk,
     {NotifyStarted, NotifyConnected, NotifyProgress, NotifyProgress, NotifyProgress,
      NotifyProgress, NotifyProgress, NotifyFinished},
     false, {"/b.bin"}, "No space left on device"},
    {"SubfolderOnAReadOnlyMount", {}, {"a.jpg", "sub/c.pdf"}, HostKind::Server,
     Setup::ReadOnlyMount, ResultDownloadFailed,
     {NotifyStarted, NotifyConnected, NotifyProgress, NotifyProgress, NotifyFailed}, false,
     {"/sub/c.pdf"}, "/sub: Read-only file system"},
    {"TemporaryFolderUnwritable", {}, {"a.jpg", "sub/c.pdf"}, HostKind::Server,
     Setup::TempUnwritable, ResultOk,
     {NotifyStarted, NotifyConnected, NotifyProgress, NotifyProgress, NotifyFinished}, false, {},
     ""},
};

// Files named *.bin are large enough for a fault to cut them in the middle.
std::string Content(const std::string& path) {
    // The length test comes first because size() - 4 is unsigned and would wrap for a shorter
    // path, making compare() throw.
    const bool large = path.size() > 4 && path.compare(path.size() - 4, 4, ".bin") == 0;
    // 1 << 20 is 1048576 bytes, four times the 256k volume of SmallVolume, so a .bin file can
    // never fit there while the small text files do.
    return large ? std::string(1 << 20, 'B') : "content of " + path;
}

// Each fault with one connection, with four and with eight: the host must see the same.
class FaultMatrix : public ::testing::TestWithParam<std::tuple<Fault, unsigned>> {
protected:
    // Runs after a skipped or failed test body too, and before the members are destroyed, so the
    // temporary folders are free of mounts when their own destructors run.
    void TearDown() override {
        // MNT_DETACH takes the mount out of the tree at once, even if something still holds a file
        // open there; a plain unmount would fail as busy.
        if (mountedSub_) umount2((dest_ / "sub").c_str(), MNT_DETACH);
        if (mounted_) umount2(dest_.path().c_str(), MNT_DETACH);
    }

    // Every file at a local path is a complete copy of its remote file.
    void ExpectNothingPartial(const Fault& fault) {
        // Looks only at what is there: a missing file goes unnoticed here and is caught by the
        // tally of copied files instead. Leftover empty folders pass as well.
        for (auto& e : fs::recursive_directory_iterator(dest_.path())) {
            if (!e.is_regular_file()) continue;
            std::string relative = fs::relative(e.path(), dest_.path()).string();
            // The test itself put this file there to block the folder, so it belongs to no remote
            // file.
            if (relative == "sub" && fault.setup == Setup::FileBlocksFolder) continue;
            bool known = false;
            for (const std::string& f : fault.tree) known |= f == relative;
            // A part left under a temporary name fails here, since its name is not in the tree.
            EXPECT_TRUE(known) << "unexpected file " << relative;
            if (known) {
                // Compares the whole content, so a truncated copy fails even under the right name.
                EXPECT_EQ(ReadFile(e.path()), Content(relative)) << relative;
            }
        }
    }

    TempDir root_, dest_, temp_;
    // Must be declared after temp_, whose path it reads while being initialized; being destroyed
    // in reverse order, it also goes before that folder does.
    ScopedEnv tmpdir_{"TMPDIR", temp_.path().c_str()};  // the job's temporary folder
    // Set only once the mount has succeeded, so that TearDown does not unmount anything after a
    // skip.
    bool mounted_ = false;
    bool mountedSub_ = false;
};

}  // namespace

// Prepares the disk, then the server, then runs one job and gathers its messages until the final
// notification. Only then are the messages, the result and the files on disk compared with the
// row.
TEST_P(FaultMatrix, ReportsTheFaultAndLeavesNothingHalfDone) {
    const Fault& fault = std::get<0>(GetParam());
    const unsigned connections = std::get<1>(GetParam());
    for (const std::string& f : fault.tree) WriteFile(root_ / f, Content(f));

    // Declared outside the switch so that the changed TMPDIR lasts until the job is over, not just
    // to the end of its case.
    std::optional<ScopedEnv> unwritableTemp;
    switch (fault.setup) {
    case Setup::None:
        break;
    case Setup::FileBlocksFolder:
        WriteFile(dest_ / "sub", "a file where the folder must go");
        break;
    case Setup::SmallVolume:
        // The order matters: mount() is tried only as root, and a refusal, as in a container
        // without the right to mount, skips the case instead of failing it.
        if (geteuid() != 0 ||
            mount("tmpfs", dest_.path().c_str(), "tmpfs", 0, "size=256k") != 0)
            GTEST_SKIP() << "a small volume needs root and tmpfs";
        mounted_ = true;
        break;
    case Setup::TempUnwritable:
        WriteFile(temp_ / "file", "");
        // Root ignores permission bits, so a folder without write permission would not stop it. A
        // path below a regular file cannot be created by any user.
        unwritableTemp.emplace("TMPDIR", (temp_ / "file").c_str());  // no folder below a file
        break;
    case Setup::ReadOnlyMount:
        // The mount point must exist first. Only sub is read-only; the destination above it stays
        // writable, so a.jpg is still placed before sub/c.pdf fails.
        fs::create_directories(dest_ / "sub");
        if (geteuid() != 0 ||
            mount("tmpfs", (dest_ / "sub").c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0)
            GTEST_SKIP() << "a read-only mount needs root and tmpfs";
        mountedSub_ = true;
        break;
    case Setup::DanglingLink:
        // The server lists b.jpg but cannot open it. The link is not in fault.tree, so the count
        // of listed files adds it separately below.
        ASSERT_EQ(symlink("/no/such/target", (root_ / "b.jpg").c_str()), 0);
        break;
    }

    // Declared before the branches so that a started server lives until the test ends; it stays
    // default-constructed for Unknown and Refused.
    TestServer server;
    WString host;
    if (fault.host == HostKind::Server) {
        server = TestServer::Pyftpd(root_.path(), fault.serverFaults);
        host = server.Host();
    } else if (fault.host == HostKind::Vsftpd) {
        server = TestServer::Vsftpd(root_.path());
        if (!server.Chrooted()) GTEST_SKIP() << "an unchrooted vsftpd serves the whole machine";
        host = server.Host();
    } else if (fault.host == HostKind::Unknown) {
        host = UnknownHost();
    } else {
        host = platform::WideFromUtf8("127.0.0.1:" + std::to_string(UnusedPort()));
    }

    // The manager comes from the library's export, as a host would get it, and is given back with
    // Release() below.
    IFtpMan* manager = LoadedExport()();
    ASSERT_NE(manager, nullptr);
    ftpman::MessageWindow window;
    const DownloadOptions options = {FolderTree, connections << OptionConnectionsShift, 0,
                                     OverwriteAlways};
    // The last argument, 5, is the message number the host chooses; every message received below
    // must bear it.
    ASSERT_EQ(manager->StartDownload(window.Handle(), &options, host.c_str(),
                                     platform::WideFromUtf8(dest_.path()).c_str(), 5),
              ResultOk);

    std::vector<WPARAM> codes;
    bool copyError = false;
    std::vector<std::string> notFetched, causes;
    std::optional<std::string> reason;
    // Optional, so that "0 copied" can be told from no tally sent.
    std::optional<std::pair<WPARAM, LPARAM>> tally;  // copied, listed
    ftpman::HostMessage m;
    // The limit applies to each wait, not to the whole job. If it runs out, the loop ends without
    // a final notification and the comparison of codes fails.
    while (window.WaitFor(&m, 40s)) {
        EXPECT_EQ(m.message, 5u);
        if (m.kind == ftpman::HostMessage::CopyError) copyError = true;
        if (m.kind == ftpman::HostMessage::FileNotFetched) {
            notFetched.push_back(platform::Utf8FromWide(m.remotePath));
            causes.push_back(platform::Utf8FromWide(m.reason));
        }
        if (m.kind == ftpman::HostMessage::FailureReason) {
            EXPECT_FALSE(reason) << "twice";
            reason = platform::Utf8FromWide(m.reason);
        }
        if (m.kind == ftpman::HostMessage::FilesCopied) tally.emplace(m.wParam, m.lParam);
        if (m.kind != ftpman::HostMessage::Notification) continue;
        codes.push_back(m.wParam);
        // Nothing after the final notification is read, so the reason, the notices and the tally
        // must all arrive before it to be seen.
        if (IsFinalNotification(m.wParam)) break;
    }
    // Compares the whole sequence, so a notification too many, too few or out of order fails.
    EXPECT_EQ(codes, fault.codes);
    EXPECT_EQ(manager->GetLastResult(), fault.result);
    EXPECT_EQ(copyError, fault.copyError);
    EXPECT_EQ(notFetched, fault.notFetched);
    const std::string expected = fault.reason;
    // Failures are negative. Only the failure reason is held against the row's text then; the
    // notices for single files are checked only when the job succeeds.
    if (fault.result < 0) {
        // A failed job says why when the library knows more than the code.
        EXPECT_EQ(reason.has_value(), !expected.empty());
        if (reason) {
            EXPECT_NE(reason->find(expected), std::string::npos) << *reason;
        }
    } else {
        // A job that ends well must give no failure reason, even if some files were not fetched.
        EXPECT_FALSE(reason) << *reason;
        for (const std::string& cause : causes)
            EXPECT_NE(cause.find(expected), std::string::npos) << cause;
    }
    // Once the walk is done the host learns how many of the files were copied.
    const bool walked = std::count(codes.begin(), codes.end(), NotifyConnected) == 1 &&
                        !ftpman::IsListingError(fault.result);
    // A job that never connected sends no NotifyConnected and hence must send no tally; nor may
    // one that ended with a listing error.
    ASSERT_EQ(tally.has_value(), walked);
    if (tally) {
        // The comparison adds 1 for the dangling link: two files in the tree give 3 listed.
        const size_t listed = fault.tree.size() + (fault.setup == Setup::DanglingLink);
        EXPECT_EQ(tally->second, LPARAM(listed));
        // For the dangling link that is 3 - 1 - 0 = 2 copied; for DestinationCannotBeWritten, 1 -
        // 0 - 1 = 0.
        EXPECT_EQ(tally->first, listed - fault.notFetched.size() - fault.copyError);
    }
    // Released before the folders are examined, so the checks see what is left once the host is
    // done with the manager.
    manager->Release();

    ExpectNothingPartial(fault);
    // vsftpd keeps its configuration there.
    if (fault.setup != Setup::TempUnwritable && fault.host != HostKind::Vsftpd) {
        // TempUnwritable is exempt because the test's own file lies in this folder.
        EXPECT_TRUE(fs::is_empty(temp_.path()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultMatrix, ::testing::Combine(::testing::ValuesIn(kFaults), ::testing::Values(1u, 4u, 8u)),
    [](const ::testing::TestParamInfo<std::tuple<Fault, unsigned>>& info) {
        // gtest accepts only letters, digits and underscores here and needs each name to be
        // unique, so row names must keep to that. Example: ResetOnceInAFile_4Connections.
        return std::string(std::get<0>(info.param).name) + "_" +
               std::to_string(std::get<1>(info.param)) + "Connections";
    });
