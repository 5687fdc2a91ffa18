// `ftpman ledger DEST`: the ledger's records listed, or with --forget
// those whose remote path matches a pattern removed.
#ifndef FTPMAN_CLI_LEDGER_COMMAND_H
#define FTPMAN_CLI_LEDGER_COMMAND_H

#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/outcome.h"

namespace cli {

// One record as a person reads it: "placed 2027-01-05T03:50:01Z /a.pdf (812
// bytes, 2026-02-14T12:00:00Z) to /home/me/Scans/a.pdf"; terminal-safe.
// "" for a line that is no record.
std::string LedgerListLine(const std::string& line);

// Whether the record on `line` names a remote path that one of `patterns`
// matches (fnmatch, "*" across "/" too).
bool LedgerLineMatches(const std::string& line, const std::vector<std::string>& patterns);

ExitStatus RunLedger(const Arguments& arguments);

}  // namespace cli

#endif
