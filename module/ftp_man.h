// The manager behind IFtpMan: checks requests, runs one job at a time on a
// thread of its own, cancels it, and keeps the last result.
#ifndef FTPMAN_MODULE_FTP_MAN_H
#define FTPMAN_MODULE_FTP_MAN_H

#include <atomic>
#include <cstdint>

#include "collect/correct_file.h"
#include "download/fetch_file.h"
#include "filesystem/file_system_ftp.h"
#include "module/job_settings.h"
#include "module/job_tally.h"
#include "notify/notify_target.h"
#include "platform/lock.h"
#include "platform/thread.h"

class ConnectionPool;

// Values of CFtpMan::jobThread, the manager's running mark.
enum JobMark : std::int32_t {
    JobIdle = 0,      // no job runs
    JobRunning = 1,   // a job runs
    JobReleased = 2,  // a job runs, and the host released the manager: the job frees it
};

class CFtpMan final : public IFtpMan {
public:
    static constexpr std::uint32_t kCancelWaitMilliseconds = 10000;

    CFtpMan() noexcept;
    // Tests shorten the waits of Cancel and of the connect watchdog.
    CFtpMan(std::uint32_t cancelWaitMilliseconds, std::uint32_t connectWaitMilliseconds) noexcept;
    ~CFtpMan();

    void* DeletingDestructor(unsigned int flags) override;
    void Release() override;
    bool OpenFtpFolder(const WCHAR* host) override;
    ResultCode StartDownload(HWND window, const DownloadOptions* options, const WCHAR* host,
                             const WCHAR* destinationFolder, UINT message) override;
    bool Cancel() override;
    ResultCode GetLastResult() override;
    ResultCode GetJobTally(JobTally* tally) override;
    ResultCode GetUncopiedFile(std::uint32_t index, UncopiedFile* file) override;
    ResultCode StartDownloadWith(HWND window, const DownloadOptions* options, const WCHAR* host,
                                 const WCHAR* destinationFolder, UINT message,
                                 const JobSettings* settings) override;

    CCorrectFile collector;
    std::atomic<std::int32_t> jobThread{JobIdle};
    // The thread that runs the job, while it holds the manager; 0 otherwise.
    std::atomic<std::uintptr_t> jobThreadId{0};
    DownloadOptions options{};
    WString host;
    WString destinationFolder;
    JobRequestSettings settings;  // the last accepted request's
    CancelFlag cancelFlag{0};
    NotifyTarget notifyTarget;
    CFileSystemFtp fileSystem;
    // The last accepted job's, or of a request refused for its destination,
    // when it asked for it.
    KeptTally tally;
    FetchTuning fetchTuning;  // tests lower the size from which a file comes in ranges

    // The job thread: the job's extra connections, which Cancel closes
    // beside its own; null before the pool is made and once it is going.
    void ReachPool(ConnectionPool* pool);

private:
    ResultCode CheckAndStart(HWND window, const DownloadOptions* options, const WCHAR* host,
                             const WCHAR* destinationFolder, UINT message,
                             const JobSettings* settings);
    // ResultOk, or why the destination cannot take files (-17, -11); the
    // reason goes to the window and into the tally the request asked for.
    ResultCode CheckDestination(HWND window, const DownloadOptions& options,
                                const WCHAR* destinationFolder, UINT message, bool dryRun);

    // The job's thread, for waiting on it; only the host's thread touches it.
    platform::Thread jobHandle_;
    std::uint32_t cancelWaitMilliseconds_;
    // Guards pool_ against the job thread's going while Cancel closes it.
    platform::Lock poolLock_;
    ConnectionPool* pool_ = nullptr;
};

#endif
