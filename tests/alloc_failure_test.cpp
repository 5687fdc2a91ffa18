// Memory exhaustion at every allocation of a whole job, in turn: the library
// answers with a result (or a null manager), never with an exception, a
// crash, a leak or a failure reported as success.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <set>

#include "module/ftp_man.h"
#include "platform/strings.h"
#include "support/test_files.h"
#include "support/test_servers.h"

namespace {

// Counts down allocations while armed; the one that reaches zero fails.
std::atomic<long> countdown{-1};
std::atomic<bool> injected{false};

bool FailThisAllocation() {
    if (countdown.load(std::memory_order_relaxed) < 0) return false;
    if (countdown.fetch_sub(1) != 0) return false;
    injected = true;
    return true;
}

void* Allocate(std::size_t size) {
    return FailThisAllocation() ? nullptr : std::malloc(size ? size : 1);
}

}  // namespace

// These replacements pair malloc with free on purpose; inlined into library
// code the compiler takes the pairing for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    void* p = Allocate(size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// A host window that never allocates, so that every injected failure lands
// in the library.
class FixedWindow final : public IHostWindow {
public:
    bool Post(UINT, WPARAM code, LPARAM) noexcept override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_ == kCapacity) return false;
        codes_[count_++] = code;
        changed_.notify_all();
        return true;
    }
    ReplaceAnswer AskReplace(UINT, const WCHAR*) noexcept override { return ReplaceYes; }
    void ShowCopyError(UINT, const WCHAR*, const WCHAR*) noexcept override { filesReported_++; }
    void ReportFileNotFetched(UINT, const WCHAR*, const WCHAR*, const WCHAR*) noexcept override {
        filesReported_++;
    }
    void ShowFailureReason(UINT, const WCHAR*) noexcept override {}
    void ReportFilesCopied(UINT, std::uint32_t, std::uint32_t) noexcept override {}

    // Waits for the final notification; the number of final ones posted.
    int WaitForFinal() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(60), [this] { return Finals() > 0; });
        return Finals();
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        count_ = 0;
        filesReported_ = 0;
    }
    // Files the host was told were not fetched or not placed.
    int FilesReported() const { return filesReported_; }

private:
    int Finals() const {
        int finals = 0;
        for (int i = 0; i < count_; ++i)
            finals += codes_[i] == NotifyFinished || codes_[i] == NotifyCancelled ||
                      codes_[i] == NotifyFailed;
        return finals;
    }
    static constexpr int kCapacity = 64;
    std::mutex mutex_;
    std::condition_variable changed_;
    WPARAM codes_[kCapacity];
    int count_ = 0;
    std::atomic<int> filesReported_{0};
};

}  // namespace

// How many connections a job may use, whether b.pdf comes in ranges, and
// whether the folders are listed with LIST (a server without MLSD).
struct Jobs {
    unsigned connections;
    bool ranged;
    bool throughList = false;
};

void PrintTo(const Jobs& jobs, std::ostream* out) {
    *out << jobs.connections << (jobs.ranged ? " in ranges" : "")
         << (jobs.throughList ? " through LIST" : "");
}

// A manager through the export, or one whose files from 2000 bytes on come
// in ranges; null when memory ran out.
IFtpMan* NewManager(bool ranged) {
    if (!ranged) return CreateFtpManDllClass();
    try {
        auto* manager = new CFtpMan();
        manager->fetchTuning = FetchTuning{2000, 512};
        return manager;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

class AllocationFailure : public ::testing::TestWithParam<Jobs> {};

TEST_P(AllocationFailure, EveryAllocationOfAJobFailingInTurn) {
    const unsigned connections = GetParam().connections;
    TempDir root, dest;
    const std::string a = "first file", b(3000, 'b');
    WriteFile(root / "a.jpg", a);
    WriteFile(root / "sub/b.pdf", b);
    TempDir logDir;
    const std::vector<std::string> faults =
        GetParam().throughList ? std::vector<std::string>{"no-mlsd"} : std::vector<std::string>{};
    TestServer server = TestServer::Pyftpd(root.path(), faults, logDir / "log");
    WString host = server.Host(), destination = platform::WideFromUtf8(dest.path());
    const DownloadOptions options = {FolderTree, connections << OptionConnectionsShift, 0,
                                     OverwriteAlways};
    // Running out of memory is never taken for a thread that could not
    // start or a connect that failed: those codes are not acceptable here.
    const std::set<ResultCode> acceptable = {ResultOk, ResultOutOfMemory, ResultDownloadFailed,
                                             ResultFileTimeFailed};
    FixedWindow window;

    long n = 0;
    for (;; ++n) {
        // The user's own copies: a file replaces one only when it is whole.
        WriteFile(dest / "a.jpg", "own a");
        WriteFile(dest / "sub/b.pdf", "own b");
        window.Clear();
        injected = false;
        countdown = n;
        IFtpMan* manager = NewManager(GetParam().ranged);
        if (manager == nullptr) {
            countdown = -1;
            EXPECT_TRUE(injected) << n;
            continue;
        }
        ResultCode started =
            manager->StartDownload(&window, &options, host.c_str(), destination.c_str(), 1);
        if (started != ResultOk) {
            manager->Release();
            countdown = -1;
            EXPECT_EQ(started, ResultOutOfMemory) << n;
            continue;
        }
        EXPECT_EQ(window.WaitForFinal(), 1) << n;
        ResultCode result = manager->GetLastResult();
        manager->Release();
        countdown = -1;
        EXPECT_TRUE(acceptable.count(result)) << "allocation " << n << ": result " << result;
        const std::string placedA = ReadFile(dest / "a.jpg"), placedB = ReadFile(dest / "sub/b.pdf");
        EXPECT_TRUE(placedA == a || placedA == "own a") << n << ": " << placedA.size() << " bytes";
        EXPECT_TRUE(placedB == b || placedB == "own b") << n << ": " << placedB.size() << " bytes";
        // A file that could not be fetched or placed is told to the host, not a result.
        if (result == ResultOk && window.FilesReported() == 0) {
            EXPECT_EQ(placedA, a) << n;
            EXPECT_EQ(placedB, b) << n;
        }
        if (!injected) {
            EXPECT_EQ(result, ResultOk);
            break;
        }
    }
    EXPECT_GT(n, 10);  // the job did allocate, so failures were really injected
    if (GetParam().throughList) {
        size_t mlsds = 0, lists = 0;
        for (const LoggedCommand& logged : LoggedCommands(logDir / "log")) {
            mlsds += logged.command == "MLSD";
            lists += logged.command == "LIST";
        }
        EXPECT_GT(lists, 0u) << "listed through LIST";
        EXPECT_EQ(mlsds, 0u);
    }
    if (GetParam().ranged) {
        size_t restarts = 0;
        for (const LoggedCommand& logged : LoggedCommands(logDir / "log"))
            restarts += logged.command == "REST";
        EXPECT_GT(restarts, 0u) << "b.pdf came in ranges";
    }
}

INSTANTIATE_TEST_SUITE_P(Connections, AllocationFailure,
                         ::testing::Values(Jobs{1, false}, Jobs{4, false}, Jobs{8, false},
                                           Jobs{4, true}, Jobs{8, true}, Jobs{1, false, true},
                                           Jobs{4, false, true}));
