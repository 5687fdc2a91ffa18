// The Windows side of the staging seam, shared by the staging, the internet
// client's fetch and the shell's copy: a staged file is a path in the job's
// private temporary folder.
#ifndef FTPMAN_PLATFORM_WIN32_STAGING_NATIVE_H
#define FTPMAN_PLATFORM_WIN32_STAGING_NATIVE_H

#include "platform/staging.h"

namespace platform {

struct StagedFile::Native {
    explicit Native(std::uint64_t expectedBytes) : arrivals(expectedBytes) {}
    ~Native();  // removes the file

    WString path;  // the folder, "~QVR_" and the file's number
    // The internet client writes the file itself: its bytes count once it is in.
    ArrivalMark arrivals;
    ArrivalListener* listener = nullptr;
};

struct StagingArea::Native {
    WString tempFolder;  // the user's, as GetTempPathW gives it
    WString folder;      // the private one in it, ending with a backslash; empty when none
    DWORD staged = 0;    // files staged so far: the last one's number
    ArrivalListener* listener = nullptr;
};

}  // namespace platform

#endif
