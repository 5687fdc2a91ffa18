/*
 * Turns each event into a count and, for some kinds, a line of text. The job's threads enter
 * through Call, which hands the event to Take; another thread collects with TakeLines and Counts.
 * One mutex guards counts and lines, but the wake window and its message are read outside it, so
 * WakeThrough has to come before the first event. Reset also drops lines not yet taken, so they
 * are collected before it.
 */
#include "cli/file_events.h"

#include <utility>

#include "cli/terminal_text.h"

namespace cli {

void FileEventSink::Call(void* sink, const FileEvent* event) {
    // `sink` has to be the FileEventSink pointer itself, passed as void*: the cast back checks
    // nothing.
    static_cast<FileEventSink*>(sink)->Take(*event);
}

void FileEventSink::Take(const FileEvent& event) {
    try {
        // Escaped before the lock is taken, so no other thread waits while the strings are built.
        const std::string remote = TerminalSafe(event.remotePath);
        const std::string reason = TerminalSafe(event.reason);
        std::lock_guard<std::mutex> lock(mutex_);
        // Stays empty unless the kind has something to show; a refused removal or a failed ledger
        // record is shown whatever eachFile_ says.
        ShownLine line;
        switch (event.kind) {
        case FileEventWaiting:
            ++counts_.waiting;
            if (eachFile_) line.text = "waiting for " + remote + " to settle: not fetched now";
            break;
        case FileEventInLedger:
            ++counts_.inLedger;
            break;
        case FileEventRemoved:
            ++counts_.removed;
            if (eachFile_) line.text = "removed " + remote + " from the server";
            break;
        case FileEventRemoveRefused:
            ++counts_.removeRefused;
            line = {true, "could not remove " + remote + " from the server: " + reason};
            break;
        case FileEventWouldRemove:
            ++counts_.wouldRemove;
            line.text = "would remove " + remote + " from the server once placed";
            break;
        case FileEventLedgerFailed:
            ++counts_.ledgerFailed;
            line = {true, "could not record " + remote + " in the ledger: " + reason};
            break;
        default:
            // A kind not listed above is neither counted nor shown.
            return;
        }
        // Counted only: nothing is queued, and the showing thread is not woken.
        if (line.text.empty()) return;
        lines_.push_back(std::move(line));
    } catch (const std::bad_alloc&) {
        return;  // a line lost; the counts stand
    }
    // The lock ended with the try block, so the woken thread can take the lines at once. It may
    // find several lines, or none when an earlier wake already took them.
    if (wake_ != nullptr) wake_->Post(wakeMessage_, 0, 0);
}

std::deque<ShownLine> FileEventSink::TakeLines() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Hands over the whole queue and leaves an empty one in a single step under the lock, so a
    // line is given out once.
    return std::exchange(lines_, {});
}

EventCounts FileEventSink::Counts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_;
}

void FileEventSink::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    counts_ = EventCounts();
    lines_.clear();
}

}  // namespace cli
