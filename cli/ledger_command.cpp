/*
 * Lists a ledger's records, or drops those whose remote path matches a pattern, working on the
 * ledger file alone. RunLedger opens the file and reads its whole lines into memory; listing
 * formats each one through LedgerListLine, while forgetting sorts them with LedgerLineMatches and
 * hands the kept ones to Rewrite. Forgetting takes an exclusive lock before it reads, and that
 * order matters: records appended between the read and the rename would be missing from the new
 * file. A listing takes no lock.
 */
#include "cli/ledger_command.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/terminal_text.h"
#include "collect/ledger_record.h"
#include "platform/strings.h"
#include "platform/sysutil/sysutil.h"

namespace cli {
namespace {

// The whole lines of the ledger `fd`, a torn last one left out.
bool ReadLines(int fd, std::vector<std::string>* lines) {
    // Carries a line across reads: one that straddles two blocks is joined here before it is
    // pushed.
    std::string pending;
    char block[65536];
    for (;;) {
        const ssize_t got = sysutil::Read(fd, block, sizeof block);
        if (got < 0) return false;
        if (got == 0) return true;
        for (ssize_t i = 0; i < got; ++i) {
            if (block[i] != '\n') {
                pending += block[i];
                continue;
            }
            lines->push_back(std::move(pending));
            // A moved-from string has unspecified contents, so it is emptied before the next line
            // starts.
            pending.clear();
        }
    }
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    // "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Writes `lines` to a new file beside `path`, flushed, then renames it over
// `path`: a reader finds the old ledger or the new one, never a part.
std::string Rewrite(const std::string& path, const std::vector<std::string>& lines) {
    std::string written;
    // Made in the ledger's own folder because rename cannot cross file systems.
    const int fd = sysutil::CreateUnique(path + ".forget-", "", 0644, &written);
    if (fd < 0) return std::string("cannot write beside the ledger: ") + std::strerror(errno);
    sysutil::Descriptor file(fd);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    // The flush comes before the rename, so that a crash cannot leave the ledger's name on data
    // that never reached the disk.
    if (!sysutil::WriteAll(fd, text) || fsync(fd) != 0 ||
        rename(written.c_str(), path.c_str()) != 0) {
        // Taken before unlink, which may overwrite errno.
        const std::string reason = std::strerror(errno);
        unlink(written.c_str());
        return "cannot write the new ledger: " + reason;
    }
    // Flushing the folder makes the rename itself last through a crash. A failure here is not
    // reported, as the new ledger is already in place.
    sysutil::Descriptor folder(open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) fsync(folder.Get());
    return "";
}

}  // namespace

std::string LedgerListLine(const std::string& line) {
    LedgerRecord record;
    if (!ParseLedgerLine(line, &record)) return "";
    if (record.event == LedgerRecord::Event::Removed)
        return "removed " + FormatLedgerTime(record.at) + " " + TerminalSafe(record.remote) +
               " from " + TerminalSafe(record.host);
    std::string text = "placed  " + FormatLedgerTime(record.at) + " " +
                       TerminalSafe(record.remote) + " (" + std::to_string(record.size) +
                       " bytes, " + FormatLedgerTime(record.time) + ") to " +
                       TerminalSafe(record.local);
    if (!record.hash.empty())
        text += " " + TerminalSafe(record.algorithm) + " " + TerminalSafe(record.hash);
    return text;
}

bool LedgerLineMatches(const std::string& line, const std::vector<std::string>& patterns) {
    LedgerRecord record;
    if (!ParseLedgerLine(line, &record)) return false;
    const std::string remote = platform::Utf8FromWide(record.remote);
    for (const std::string& pattern : patterns)
        if (fnmatch(pattern.c_str(), remote.c_str(), 0) == 0) return true;
    return false;
}

ExitStatus RunLedger(const Arguments& arguments) {
    const std::string& path = arguments.ledger;
    const bool forgetting = !arguments.forget.empty();
    sysutil::Descriptor fd(open(path.c_str(), (forgetting ? O_RDWR : O_RDONLY) | O_CLOEXEC));
    if (!fd) {
        // A missing ledger is an empty listing, but an error when there is something to forget.
        if (errno == ENOENT && !forgetting) {
            std::printf("no ledger at %s: nothing was recorded\n", TerminalSafe(path).c_str());
            return ExitOk;
        }
        std::fprintf(stderr, "ftpman: cannot open the ledger %s: %s\n", TerminalSafe(path).c_str(),
                     std::strerror(errno));
        return ExitFailed;
    }
    // A job that writes holds it shared: a rewrite under it would lose its records.
    if (forgetting && flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        std::fprintf(stderr, "ftpman: the ledger %s is in use by a running job; try again "
                             "between two passes or once it has ended\n",
                     TerminalSafe(path).c_str());
        return ExitFailed;
    }
    // The lock belongs to the open file behind fd, so it holds from here through the rename in
    // Rewrite.
    std::vector<std::string> lines;
    if (!ReadLines(fd.Get(), &lines)) {
        std::fprintf(stderr, "ftpman: cannot read the ledger %s: %s\n", TerminalSafe(path).c_str(),
                     std::strerror(errno));
        return ExitFailed;
    }
    if (!forgetting) {
        unsigned records = 0;
        for (const std::string& line : lines) {
            const std::string shown = LedgerListLine(line);
            if (shown.empty()) continue;
            std::printf("%s\n", shown.c_str());
            ++records;
        }
        std::printf("%u record%s in %s\n", records, records == 1 ? "" : "s",
                    TerminalSafe(path).c_str());
        return ExitOk;
    }
    std::vector<std::string> kept;
    unsigned forgotten = 0;
    for (std::string& line : lines) {
        LedgerRecord record;
        // Counted neither as forgotten nor as kept: of five lines with one torn and one matching,
        // the result reads "forgot 1 record, kept 3".
        if (!ParseLedgerLine(line, &record)) continue;  // a torn line goes too
        if (LedgerLineMatches(line, arguments.forget)) {
            ++forgotten;
            continue;
        }
        // The raw text is kept, not a reformatted record, so surviving lines are written back
        // unchanged.
        kept.push_back(std::move(line));
    }
    // Runs even when nothing matched; when every record matched, the ledger stays as an empty
    // file.
    if (std::string error = Rewrite(path, kept); !error.empty()) {
        std::fprintf(stderr, "ftpman: %s\n", error.c_str());
        return ExitFailed;
    }
    std::printf("forgot %u record%s, kept %zu in %s\n", forgotten, forgotten == 1 ? "" : "s",
                kept.size(), TerminalSafe(path).c_str());
    return ExitOk;
}

}  // namespace cli
