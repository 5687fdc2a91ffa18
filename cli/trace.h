// The trace of a job's control conversations (-v, --trace). The library
// hands each line over on the job's threads; they are kept here with the
// time they came, and the thread that pumps the job's window shows them, so
// that one thread alone writes to the terminal and the bar stays whole.
#ifndef FTPMAN_CLI_TRACE_H
#define FTPMAN_CLI_TRACE_H

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ftpman/ftpman.h"

namespace cli {

// "[2 07:12:03.481] > RETR /a.pdf": the connection's number, the local
// time to the millisecond and the line, made safe for a terminal.
std::string TraceText(std::uint32_t connection, std::chrono::system_clock::time_point when,
                      std::u16string_view line);

class TraceLines {
public:
    TraceLines();
    ~TraceLines();
    TraceLines(const TraceLines&) = delete;
    TraceLines& operator=(const TraceLines&) = delete;

    // JobSettings::traceLine, with this as the context; any thread.
    static void Take(void* context, std::uint32_t connection, const WCHAR* line);
    // Readable while lines wait to be shown; -1 when none can be watched.
    int Descriptor() const { return wake_; }
    // The lines that came since the last call, oldest first.
    std::vector<std::string> Waiting();

private:
    std::mutex lock_;
    std::vector<std::string> waiting_;
    int wake_;  // an eventfd, signalled as lines come
};

}  // namespace cli

#endif
