// Whole lines out of blocks read one after another: a line may span blocks,
// and what follows the last line end is a torn line, never handed on.
#ifndef FTPMAN_PLATFORM_PORTABLE_RECORD_LINES_H
#define FTPMAN_PLATFORM_PORTABLE_RECORD_LINES_H

#include <functional>
#include <string>
#include <string_view>

namespace platform {

class RecordLines {
public:
    explicit RecordLines(const std::function<void(std::string_view line)>& line) : line_(line) {}
    // The next block; each line it ends goes to the callback, without its line end.
    void Take(std::string_view block);

private:
    const std::function<void(std::string_view line)>& line_;
    std::string pending_;  // the start of a line whose end has not come
};

}  // namespace platform

#endif
