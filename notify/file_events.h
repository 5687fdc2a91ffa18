// What a host that gave a fileEvent hears of the files beside the download
// list: passed over for the ledger or the settling, removed from the server
// or not. One call a file, on the job's thread.
#ifndef FTPMAN_NOTIFY_FILE_EVENTS_H
#define FTPMAN_NOTIFY_FILE_EVENTS_H

#include <cstdint>

#include "platform/types.h"

class FileEvents {
public:
    using Callback = void (*)(void* context, const FileEvent* event);

    // Tells nobody.
    FileEvents() = default;
    // A null `callback` tells nobody.
    FileEvents(Callback callback, void* context) : callback_(callback), context_(context) {}

    bool On() const { return callback_ != nullptr; }
    // One FileEvent* kind for the file at `remotePath`.
    void Tell(std::uint32_t kind, const WString& remotePath, std::uint64_t bytes,
              const WString& reason = WString()) const;

private:
    Callback callback_ = nullptr;
    void* context_ = nullptr;
};

#endif
