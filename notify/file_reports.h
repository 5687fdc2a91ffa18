// What a host that asked for it (JobReportFiles, JobDryRun) hears of each
// file of the download list: one call of its fileReport per file, in list
// order, made on the job's thread.
#ifndef FTPMAN_NOTIFY_FILE_REPORTS_H
#define FTPMAN_NOTIFY_FILE_REPORTS_H

#include <cstdint>

#include "platform/types.h"

class FileReports {
public:
    using Callback = void (*)(void* context, const FileReport* file);

    // Tells nobody.
    FileReports() = default;
    // A null `callback` tells nobody.
    FileReports(Callback callback, void* context) : callback_(callback), context_(context) {}

    // Whether anybody is told.
    bool On() const { return callback_ != nullptr; }
    // One file's fate: FileCopied, an Uncopied* kind or a FileWould* outcome.
    void Tell(std::uint32_t outcome, ResultCode code, const WString& remotePath,
              const WString& localPath, std::uint64_t bytes, const WString& reason,
              const WString& verified = WString()) const;

private:
    Callback callback_ = nullptr;
    void* context_ = nullptr;
};

#endif
