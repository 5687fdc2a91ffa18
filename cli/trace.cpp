/*
 * Turns a line of a control conversation into stamped, terminal-safe text and queues it under a
 * mutex, on whichever thread delivers it; the reader is woken through an eventfd. Take formats the
 * line before it locks and signals after it unlocks, so the lock covers just the push.
 */
#include "cli/trace.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <new>

#include "cli/terminal_text.h"
#include "platform/sysutil/sysutil.h"

namespace cli {

std::string TraceText(std::uint32_t connection, std::chrono::system_clock::time_point when,
                      std::u16string_view line) {
    using namespace std::chrono;
    const std::time_t seconds = system_clock::to_time_t(when);
    const long millis = long(duration_cast<milliseconds>(when.time_since_epoch()).count() % 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "[%u %02d:%02d:%02d.%03ld] ", unsigned(connection),
                  local.tm_hour, local.tm_min, local.tm_sec, millis);
    return stamp + TerminalSafe(line);
}

TraceLines::TraceLines() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TraceLines::~TraceLines() {
    if (wake_ >= 0) close(wake_);
}

void TraceLines::Take(void* context, std::uint32_t connection, const WCHAR* line) {
    TraceLines& lines = *static_cast<TraceLines*>(context);
    try {
        std::string text = TraceText(connection, std::chrono::system_clock::now(), line);
        std::lock_guard<std::mutex> hold(lines.lock_);
        lines.waiting_.push_back(std::move(text));
    } catch (const std::bad_alloc&) {
        return;  // the line is lost, the job goes on
    }
    const std::uint64_t one = 1;
    sysutil::WriteAll(lines.wake_, std::string_view(reinterpret_cast<const char*>(&one), sizeof one));
}

std::vector<std::string> TraceLines::Waiting() {
    // The signal is cleared before the lines are taken: a line that arrives in between is returned
    // now and merely causes a later empty wake. In the other order its signal could be swallowed
    // while it stayed queued.
    std::uint64_t count;
    static_cast<void>(sysutil::Read(wake_, reinterpret_cast<char*>(&count), sizeof count));
    std::vector<std::string> lines;
    std::lock_guard<std::mutex> hold(lock_);
    lines.swap(waiting_);
    return lines;
}

}  // namespace cli
