// Where a manager's notifications go, and what GetLastResult reads.
#ifndef FTPMAN_NOTIFY_NOTIFY_TARGET_H
#define FTPMAN_NOTIFY_NOTIFY_TARGET_H

#include <atomic>
#include <cstdint>

#include "notify/file_events.h"
#include "notify/file_reports.h"
#include "platform/types.h"

struct NotifyTarget {
    // Written by the host's thread only while no job runs.
    HWND window = nullptr;
    UINT message = 0;
    // Where each file of the download list is told, when the host asked.
    FileReports fileReports;
    // Where the files beside the list are told (JobSettings::fileEvent).
    FileEvents fileEvents;
    // Whether the window may be asked ahead if every question is answered
    // no (JobAnswersAhead): a host built against an earlier header cannot be.
    bool answersAhead = false;
    // Shared between the host's thread and the job.
    std::atomic<ResultCode> result{0};
    std::atomic<std::int32_t> percent{0};
};

// Clamps `percentage` to 0..100, stores ResultOk as the result and the
// clamped value as the percentage, and posts NotifyProgress with it.
void PostProgress(NotifyTarget& notifyTarget, std::int32_t percentage);

// Posts one notification with the target's window and message.
void PostNotification(HWND window, UINT message, UINT code, std::int32_t lParam);

#endif
