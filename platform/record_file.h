// A file of lines that only grows, as the ledger is: each line goes out
// whole in one write and reaches the disk before Append returns, so that
// after a kill or a power loss a line is whole or absent. A last line
// without its line end is a torn one: reading leaves it out, and the next
// line appended starts on a line of its own.
#ifndef FTPMAN_PLATFORM_RECORD_FILE_H
#define FTPMAN_PLATFORM_RECORD_FILE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/types.h"

namespace platform {

// Hands each whole line of `path` to `line` in order, without its line
// end, reading a block at a time (so a file of any length costs one
// block). A missing file holds no line. 0, or the system's error number.
std::uint32_t ReadRecordLines(const WString& path,
                              const std::function<void(std::string_view line)>& line);

class RecordAppender {
public:
    RecordAppender();
    ~RecordAppender();
    RecordAppender(const RecordAppender&) = delete;
    RecordAppender& operator=(const RecordAppender&) = delete;

    // Opens `path` for appending, making it (and making its making durable)
    // where it is missing. 0, or the system's error number.
    std::uint32_t Open(const WString& path);
    bool IsOpen() const;
    // Appends `line` (which holds no line end) and a line end in one write,
    // then flushes the file to the disk. 0, or the system's error number.
    std::uint32_t Append(std::string_view line);

private:
    struct Native;
    std::unique_ptr<Native> native_;
};

}  // namespace platform

#endif
