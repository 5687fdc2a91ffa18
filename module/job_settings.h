// A job's own settings, copied from the host's JobSettings record: where
// the walk starts, which paths it takes, and how its connections log in.
#ifndef FTPMAN_MODULE_JOB_SETTINGS_H
#define FTPMAN_MODULE_JOB_SETTINGS_H

#include "collect/path_filter.h"
#include "platform/internet.h"

struct JobRequestSettings {
    // "/" or "/pub/scans", without a trailing "/"; otherwise as the host wrote
    // it: the walk lists it as it stands ("/star*" is not "/star").
    WString startFolder = WS("/");
    PathFilter filter;
    platform::ConnectSettings connect;
    std::uint32_t flags = 0;  // Job*
    // The host's callbacks; null unless the flags that need them are set.
    // The trace's goes with connect.trace.
    void* context = nullptr;
    void (*fileReport)(void* context, const FileReport* file) = nullptr;
    // The third record's: the host's ledger ("" none), how long a file
    // must stay unchanged, and whom to tell of the files beside the list.
    WString ledgerFile;
    std::uint32_t settleSeconds = 0;
    void (*fileEvent)(void* context, const FileEvent* event) = nullptr;
};

// Checks and copies `settings` (null: the defaults); false when the record
// cannot be taken. std::bad_alloc when memory runs out.
bool CopyJobSettings(const JobSettings* settings, JobRequestSettings* copy);

#endif
