/*
 * Lends the host one FileReport for the length of the call: it sits on the stack and its text
 * pointers borrow the caller's strings.
 */
#include "notify/file_reports.h"

void FileReports::Tell(std::uint32_t outcome, ResultCode code, const WString& remotePath,
                       const WString& localPath, std::uint64_t bytes,
                       const WString& reason, const WString& verified) const {
    if (callback_ == nullptr) return;
    const FileReport file{outcome, code,          remotePath.c_str(), localPath.c_str(),
                          bytes,   reason.c_str(), verified.c_str()};
    callback_(context_, &file);
}
