// What `ftpman get` and `watch` make of the library's file events: the files
// passed over for the ledger or the settling, and the removals from the
// server, counted, and the lines they show.
#ifndef FTPMAN_CLI_FILE_EVENTS_H
#define FTPMAN_CLI_FILE_EVENTS_H

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "cli/shown_line.h"
#include "ftpman/ftpman.h"

namespace cli {

struct EventCounts {
    std::uint32_t waiting = 0;
    std::uint32_t inLedger = 0;
    std::uint32_t removed = 0;
    std::uint32_t removeRefused = 0;
    std::uint32_t wouldRemove = 0;
    std::uint32_t ledgerFailed = 0;
};

// Takes the library's fileEvent calls on the job's threads and keeps the
// lines for the thread that shows them, waking it through `wake`.
class FileEventSink {
public:
    // `eachFile`: a line for every file removed or waiting, as get shows
    // them; without, only the problems and a dry run's removals (watch).
    explicit FileEventSink(bool eachFile) : eachFile_(eachFile) {}

    void WakeThrough(IHostWindow* window, UINT message) {
        wake_ = window;
        wakeMessage_ = message;
    }
    static void Call(void* sink, const FileEvent* event);

    std::deque<ShownLine> TakeLines();
    EventCounts Counts();
    // A new pass: the counts start again.
    void Reset();

private:
    void Take(const FileEvent& event);

    const bool eachFile_;
    IHostWindow* wake_ = nullptr;
    UINT wakeMessage_ = 0;
    std::mutex mutex_;
    EventCounts counts_;
    std::deque<ShownLine> lines_;
};

}  // namespace cli

#endif
