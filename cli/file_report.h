// What `ftpman get` makes of the library's file report: the lines of
// --report (one JSON object per file, then a summary) and the lines of
// --dry-run (what would be fetched, replaced or asked about).
#ifndef FTPMAN_CLI_FILE_REPORT_H
#define FTPMAN_CLI_FILE_REPORT_H

#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "cli/shown_line.h"
#include "ftpman/ftpman.h"

namespace cli {

// A JSON string of UTF-16 text, quotes included: control characters, '"'
// and '\' escaped, everything else as UTF-8; a lone surrogate (the library's
// stand-in for a byte that is not UTF-8) as its "\uDCxx" escape.
std::string JsonString(std::u16string_view text);

// The word for a FileReport outcome: "copied", "not_fetched", "not_placed",
// "kept", "not_reached", "would_fetch", "would_replace", "would_ask", and
// for a folder "not_listed".
const char* OutcomeWord(std::uint32_t outcome);
constexpr std::uint32_t kOutcomes = FolderNotListed + 1;

// One file's (or folder's) line of the report, without its line end.
std::string ReportLine(const FileReport& file);

// How many files, and bytes, each outcome had; files[FolderNotListed] counts folders.
struct ReportCounts {
    std::uint32_t files[kOutcomes] = {};
    std::uint64_t bytes[kOutcomes] = {};
    std::uint32_t verified = 0;  // files copied whose hash matched the server's
    std::uint32_t Files() const;
    std::uint64_t Bytes() const;
};

// The report's last line: the job's result, its name and the cause, when one
// was told, then the counts and bytes by outcome.
std::string SummaryLine(ResultCode result, const std::string& cause, bool dryRun,
                        const ReportCounts& counts);

// One file of a dry run as a person reads it: "would fetch REMOTE to LOCAL
// (N bytes)", and so on; terminal-safe. With `yes` (--yes), a file that
// would be asked about is one that would be replaced.
std::string DryRunLine(const FileReport& file, bool yes = false);
// The dry run's tally: "would fetch N files (B bytes), ...".
std::string DryRunTally(const ReportCounts& counts, bool yes = false);

// A folder not listed as stderr shows it: "could not list REMOTE: REASON"; terminal-safe.
std::string FolderNotListedLine(const FileReport& folder);

// Takes the library's fileReport calls on the job's threads: writes each
// file's report line at once and keeps a dry run's lines, and those of the
// folders not listed, for the thread that shows them, waking it through
// `wake` (a message number of its own).
class FileReportSink {
public:
    // `report`: where the report goes, or null for none.
    FileReportSink(std::FILE* report, bool dryRun, bool yes)
        : report_(report), dryRun_(dryRun), yes_(yes) {}

    // The window and the message that tell the showing thread of new lines.
    void WakeThrough(IHostWindow* window, UINT message) {
        wake_ = window;
        wakeMessage_ = message;
    }
    static void Call(void* sink, const FileReport* file);

    // The lines told since the last call.
    std::deque<ShownLine> TakeLines();
    ReportCounts Counts();
    // Ends the report with its summary; false when any of it could not be written.
    bool Finish(ResultCode result, const std::string& cause);

private:
    void Take(const FileReport& file);

    std::FILE* report_;
    const bool dryRun_;
    const bool yes_;
    IHostWindow* wake_ = nullptr;
    UINT wakeMessage_ = 0;
    std::mutex mutex_;
    ReportCounts counts_;
    std::deque<ShownLine> lines_;
};

}  // namespace cli

#endif
