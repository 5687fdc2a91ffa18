/*
 * Formats file reports as JSON lines and as sentences for a person, and gathers them in a sink
 * that the job's threads call. Take counts a report, writes its JSON line and queues its sentence,
 * all under one mutex, then wakes the showing thread, which collects with TakeLines. Finish writes
 * the summary from the same counts, so it has to follow the last file's report. WakeThrough comes
 * before the first report, since the wake fields are read without the lock. The FILE is neither
 * opened nor closed here; it has to stay open until Finish returns.
 */
#include "cli/file_report.h"

#include <utility>

#include "cli/terminal_text.h"
#include "ftpman/result_text.h"
#include "platform/strings.h"

namespace cli {
namespace {

std::string UnicodeEscape(unsigned unit) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", unit);
    return escaped;
}

// The escape JSON gives `unit`, or "" when it stands as it is. A lone
// surrogate (a byte that was not UTF-8, say) is escaped as itself.
std::string JsonEscape(char16_t unit) {
    switch (unit) {
    case u'"': return "\\\"";
    case u'\\': return "\\\\";
    case u'\n': return "\\n";
    case u'\r': return "\\r";
    case u'\t': return "\\t";
    default: break;
    }
    // DEL, the C1 controls and the line separators too: a terminal or some
    // readers of "JSON" take them badly.
    if (unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || unit == 0x2028 || unit == 0x2029 ||
        (unit >= 0xD800 && unit <= 0xDFFF))
        return UnicodeEscape(unit);
    return "";
}

// A null field is written as an empty JSON string, so its key is still there for a reader of the
// report.
std::string Wide(const WCHAR* text) { return JsonString(text == nullptr ? u"" : text); }

std::string Bytes(std::uint64_t bytes) {
    // Only exactly 1 is singular: 0 gives "0 bytes".
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string Files(std::uint32_t files) {
    return std::to_string(files) + (files == 1 ? " file" : " files");
}

// Unlike Wide, this needs a non-null text: the view finds its length by reading up to the NUL.
std::string Safe(const WCHAR* text) { return TerminalSafe(std::u16string_view(text)); }

}  // namespace

std::string JsonString(std::u16string_view text) {
    return "\"" + EscapedUtf8(text, &JsonEscape) + "\"";
}

const char* OutcomeWord(std::uint32_t outcome) {
    // Indexed by the outcome's value, so the order has to follow the enum's, with the folder's
    // word last. A new outcome needs its word at the same index: a slot left out would be a null
    // pointer. These words are also the keys of the summary's counts, and the help text lists
    // them.
    static const char* const kWords[kOutcomes] = {
        "copied",      "not_fetched", "not_placed",    "kept",
        "not_reached", "would_fetch", "would_replace", "would_ask", "not_listed"};
    return outcome < kOutcomes ? kWords[outcome] : "unknown";
}

std::string ReportLine(const FileReport& file) {
    // Text fields go through Wide for quotes and escapes; the numbers and the outcome's plain word
    // need none. "verified" is written for a copied file only, so a reader has to expect the key
    // to be absent.
    return std::string("{\"type\":") + (file.outcome == FolderNotListed ? "\"folder\"" : "\"file\"") +
           ",\"remote\":" + Wide(file.remotePath) +
           ",\"local\":" + Wide(file.localPath) + ",\"bytes\":" + std::to_string(file.bytes) +
           ",\"outcome\":\"" + OutcomeWord(file.outcome) + "\",\"code\":" +
           std::to_string(file.code) + ",\"reason\":" + Wide(file.reason) +
           (file.outcome == FileCopied ? ",\"verified\":" + Wide(file.verified) : std::string()) +
           "}";
}

std::uint32_t ReportCounts::Files() const {
    // Folders not listed have a slot of their own but are not files: 3 copied, 1 kept and 2
    // folders not listed give 4.
    std::uint32_t total = 0;
    for (std::uint32_t outcome = 0; outcome < kOutcomes; ++outcome)
        if (outcome != FolderNotListed) total += files[outcome];
    return total;
}

std::string FolderNotListedLine(const FileReport& folder) {
    return "could not list " + Safe(folder.remotePath) + ": " + Safe(folder.reason);
}

std::uint64_t ReportCounts::Bytes() const {
    // Unlike Files, this adds up every slot, the folders' one included.
    std::uint64_t total = 0;
    for (std::uint64_t count : bytes) total += count;
    return total;
}

std::string SummaryLine(ResultCode result, const std::string& cause, bool dryRun,
                        const ReportCounts& counts) {
    // Both objects are built in one pass, so they have the same keys in the same order.
    std::string files, bytes;
    for (std::uint32_t outcome = 0; outcome < kOutcomes; ++outcome) {
        // The comma goes before each key but the first, so neither object ends in one. Outcomes
        // that never occurred are written too, with 0.
        const std::string key = std::string(outcome ? "," : "") + "\"" + OutcomeWord(outcome) +
                                "\":";
        files += key + std::to_string(counts.files[outcome]);
        bytes += key + std::to_string(counts.bytes[outcome]);
    }
    // JsonString takes UTF-16, so the UTF-8 name and cause are converted first. "files" leaves
    // folders out, while "counts" has them under "not_listed"; the two differ by that number.
    return "{\"type\":\"summary\",\"result\":" + std::to_string(result) + ",\"name\":" +
           JsonString(platform::WideFromUtf8(ftpman::DescribeResult(result).name)) +
           ",\"cause\":" + JsonString(platform::WideFromUtf8(cause)) +
           ",\"dry_run\":" + (dryRun ? "true" : "false") +
           ",\"files\":" + std::to_string(counts.Files()) +
           ",\"bytes\":" + std::to_string(counts.Bytes()) +
           ",\"verified\":" + std::to_string(counts.verified) + ",\"counts\":{" + files +
           "},\"bytes_by_outcome\":{" + bytes + "}}";
}

std::string DryRunLine(const FileReport& file, bool yes) {
    const std::string remote = Safe(file.remotePath), local = Safe(file.localPath);
    const std::string size = " (" + Bytes(file.bytes) + ")";
    // An outcome without a case of its own reads as a plain fetch.
    switch (file.outcome) {
    case FileWouldReplace: return "would replace " + local + " with " + remote + size;
    case FileWouldAsk:
        // The suffix tells this file, whose question --yes answers, from one that would be
        // replaced without being asked about.
        if (yes) return "would replace " + local + " with " + remote + size + ", --yes answering";
        return "would ask before replacing " + local + " with " + remote + size;
    case UncopiedNotPlaced:
        return "would not place " + remote + " at " + local + size + ": " + Safe(file.reason);
    default: return "would fetch " + remote + " to " + local + size;
    }
}

std::string DryRunTally(const ReportCounts& counts, bool yes) {
    // Replacements count as fetches: 3 new files and 2 replacements give "would fetch 5 files", "2
    // of them in place of a file there". Files to be asked about stay out of this sum, with `yes`
    // as well, and have their own number and bytes.
    const std::uint32_t fetched = counts.files[FileWouldFetch] + counts.files[FileWouldReplace];
    const std::uint64_t bytes = counts.bytes[FileWouldFetch] + counts.bytes[FileWouldReplace];
    return "would fetch " + Files(fetched) + " (" + Bytes(bytes) + "), " +
           std::to_string(counts.files[FileWouldReplace]) + " of them in place of a file there; " +
           std::to_string(counts.files[FileWouldAsk]) + " would be asked about (" +
           Bytes(counts.bytes[FileWouldAsk]) + (yes ? "), --yes answering yes" : ")") +
           (counts.files[UncopiedNotPlaced] > 0
                ? "; " + std::to_string(counts.files[UncopiedNotPlaced]) +
                      " could not be placed (named above)"
                : "") +
           "; nothing was written";
}

void FileReportSink::Call(void* sink, const FileReport* file) {
    // `sink` has to be the FileReportSink pointer itself, passed as void*.
    static_cast<FileReportSink*>(sink)->Take(*file);
}

void FileReportSink::Take(const FileReport& file) {
    try {
        // Held over the write as well as the counting, so lines from several threads cannot mix in
        // the report and Finish sees counts that match the lines written.
        std::lock_guard<std::mutex> lock(mutex_);
        // The outcome is used as an index, so one out of range is left out of the counts; its
        // report line is still written, with the word "unknown".
        if (file.outcome < kOutcomes) {
            ++counts_.files[file.outcome];
            counts_.bytes[file.outcome] += file.bytes;
        }
        // Null and empty both mean that nothing is told about a check; "size-only" means no hash
        // was matched. None of these counts as verified.
        const std::u16string_view verified = file.verified == nullptr ? u"" : file.verified;
        if (file.outcome == FileCopied && !verified.empty() && verified != u"size-only")
            ++counts_.verified;
        if (report_ != nullptr) {
            // The line end is added first, so a record goes out in one call. The result is not
            // looked at here: a failed write sets the stream's error flag, which Finish reads.
            const std::string line = ReportLine(file) + "\n";
            std::fwrite(line.data(), 1, line.size(), report_);
        }
        // A folder that could not be listed is shown in every run, a file only in a dry run.
        // Otherwise the return skips the wake, as no line was queued.
        if (file.outcome == FolderNotListed)
            lines_.push_back({true, FolderNotListedLine(file)});
        else if (dryRun_)
            lines_.push_back({false, DryRunLine(file, yes_)});
        else
            return;
    } catch (...) {
        // Out of memory on the job's thread: the line is lost, the count kept.
        return;
    }
    // Reached only with a new line queued, and after the lock was released with the try block, so
    // the woken thread can take it at once.
    if (wake_ != nullptr) wake_->Post(wakeMessage_, 0, 0);
}

std::deque<ShownLine> FileReportSink::TakeLines() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The queue is swapped for an empty one under the lock, so a line told meanwhile waits for the
    // next call.
    return std::exchange(lines_, {});
}

ReportCounts FileReportSink::Counts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_;
}

bool FileReportSink::Finish(ResultCode result, const std::string& cause) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Without a report there is nothing that could fail.
    if (report_ == nullptr) return true;
    const std::string line = SummaryLine(result, cause, dryRun_, counts_) + "\n";
    std::fwrite(line.data(), 1, line.size(), report_);
    // The flush comes first, because buffered text may fail only when it is really written. The
    // error flag stays set from any earlier failed write, so a file's line lost in Take makes this
    // false too.
    return std::fflush(report_) == 0 && !std::ferror(report_);
}

}  // namespace cli
