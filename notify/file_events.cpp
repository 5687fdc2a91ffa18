/*
 * Hands the host one FileEvent whose text pointers borrow the caller's strings for the call.
 */
#include "notify/file_events.h"

void FileEvents::Tell(std::uint32_t kind, const WString& remotePath, std::uint64_t bytes,
                      const WString& reason) const {
    if (callback_ == nullptr) return;
    const FileEvent event{kind, remotePath.c_str(), bytes, reason.c_str()};
    callback_(context_, &event);
}
