// `ftpman watch`: a job every --every seconds until a stop signal, each
// pass told in one line.
#ifndef FTPMAN_CLI_WATCH_H
#define FTPMAN_CLI_WATCH_H

#include <cstdio>
#include <string>

#include "cli/arguments.h"
#include "cli/file_events.h"
#include "cli/outcome.h"

namespace cli {

// "pass 3: 2 new files placed, 1 waiting, 0 failed", with the removals
// when --remove-source asked for them.
std::string PassLine(unsigned pass, std::uint32_t placed, const EventCounts& events,
                     int failed, bool removeSource);

// Makes the folder of the ledger DEST/.ftpman/ledger where missing; the
// reason when it cannot, else "".
std::string MakeLedgerFolder(const std::string& ledger);

// Runs passes until Ctrl-C, SIGTERM or SIGHUP (ExitOk), or until a pass
// shows that no later one can do better (ExitFailed): the ledger or DEST
// refused. `netrcFile` as RunDownload's; `report`, when given, takes each
// pass's --report lines, its summary last.
ExitStatus RunWatch(IFtpMan& manager, const Arguments& arguments, const std::string& netrcFile,
                    std::FILE* report, bool clearText);

}  // namespace cli

#endif
