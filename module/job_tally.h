// What a manager keeps of its last job for a host that asked for it
// (OptionKeepTally), and hands out through GetJobTally and GetUncopiedFile.
// The job writes it before it clears the running mark; the host's thread
// reads it, and a new job's StartDownload resets it, only while no job runs.
#ifndef FTPMAN_MODULE_JOB_TALLY_H
#define FTPMAN_MODULE_JOB_TALLY_H

#include <cstdint>

#include "collect/download_list.h"
#include "download/download_files.h"
#include "notify/uncopied_files.h"

class KeptTally {
public:
    // A new job: the last one's tally goes; one is kept for this job when
    // `asked`. Allocates nothing.
    void Start(bool asked);

    // The download loop's account of `list`, which ended with `loopResult`;
    // the files after those that took their turn are not reached. Names them
    // up to the bound; may throw std::bad_alloc.
    void Downloaded(const DownloadList& list, DownloadReport& report, ResultCode loopResult);
    // A dry run of `list` that ended with `result`: nothing fetched, every
    // file counted and named as not reached. May throw std::bad_alloc.
    void DryRan(const DownloadList& list, ResultCode result);
    // The job's end; the reason is kept for a failure (NotifyFailed), and
    // copied only when the tally is kept. May throw std::bad_alloc.
    void Ended(ResultCode result, const WString& failureReason);

    // What GetJobTally and GetUncopiedFile answer once the job has ended;
    // anything but ResultOk leaves the record empty.
    ResultCode Read(JobTally* tally) const;
    ResultCode ReadFile(std::uint32_t index, UncopiedFile* file) const;
    // The empty records: zeros, and empty strings.
    static void Empty(JobTally* tally);
    static void Empty(UncopiedFile* file);

private:
    // The files of `list` from `index` on, not reached, with `code` and `reason`.
    void NotReachedFrom(const DownloadList& list, std::size_t index, ResultCode code,
                        const WString& reason);

    bool asked_ = false;
    ResultCode result_ = ResultOk;
    std::uint32_t listed_ = 0;
    std::uint32_t copied_ = 0;
    UncopiedFiles uncopied_;
    WString failureReason_;
};

#endif
