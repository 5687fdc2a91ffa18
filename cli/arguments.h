// The command line of `ftpman`, parsed into what the program is to do.
#ifndef FTPMAN_CLI_ARGUMENTS_H
#define FTPMAN_CLI_ARGUMENTS_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ftpman/ftpman.h"

namespace cli {

enum class Action { Help, Version, Get, Watch, Ledger, Open };

// How many connections a job may use, and how many it uses unless told.
constexpr std::uint32_t kMostConnections = 8;
constexpr std::uint32_t kDefaultConnections = 8;
// watch: seconds between the starts of two passes, and how long a file must
// stay unchanged, unless told.
constexpr std::uint32_t kDefaultEverySeconds = 30;
constexpr std::uint32_t kDefaultWatchSettleSeconds = 10;
// The ledger's place below DEST unless --ledger names one (watch, ledger).
constexpr const char* kDefaultLedger = ".ftpman/ledger";

struct Arguments {
    Action action = Action::Help;
    std::string host;         // the library's host text, "ftp://" and "/" taken off
    std::string user;         // the account before "@" in HOST; empty: anonymous
    std::string machine;      // HOST's name or address, as a netrc file names it
    std::string tls = "auto";  // --tls: auto, required or off, as FTPMAN_TLS takes it
    bool tlsGiven = false;     // --tls was on the command line
    std::string tlsFingerprint;  // --tls-fingerprint: "SHA256:..." as given; "" none
    bool strict = false;       // --strict: a folder that cannot be listed fails the job
    std::uint32_t bytesPerSecond = 0;  // --limit-rate; 0 none
    std::string verify = "auto";  // --verify: auto, required or off
    std::string destination;  // get: the local folder, as typed
    std::string from;         // get: the remote folder to copy (--from, or HOST's path); "" the root
    // get: --include and --exclude in the order given, FilterInclude or FilterExclude
    std::vector<std::pair<std::uint32_t, std::string>> rules;
    DownloadOptions options{FolderTree, 0, 0, OverwriteAsk};
    bool yes = false;    // answer yes to every replace question
    bool quiet = false;  // no progress; the closing line only for a nonzero result
    bool dryRun = false;  // get: tell what would be fetched, write nothing
    std::string report;  // get: the file the JSON report goes to ("-": stdout); "" none
    bool trace = false;  // -v, --trace: every connection's conversation on stderr
    // get, watch, ledger: the ledger file; "" none (get without --ledger).
    // watch and ledger default to DEST/.ftpman/ledger.
    std::string ledger;
    std::uint32_t settleSeconds = 0;  // get, watch: --settle
    bool removeSource = false;        // get, watch: --remove-source
    std::uint32_t everySeconds = kDefaultEverySeconds;  // watch: --every
    std::vector<std::string> forget;  // ledger: --forget PATTERN, repeatable
};

// The arguments, or the reason they are not a valid command line.
struct Parsed {
    Arguments arguments;
    std::string error;  // empty when the command line is valid
};

// `args` is the command line without the program's name.
Parsed ParseArguments(const std::vector<std::string>& args);

// HOST as typed ("name", "name:port", "[v6]:port", each also as "ftp://.../",
// each with "user@" before it) to the library's host text; nullopt with
// `error` set when it is refused. `user` and `machine`, when given, receive
// the account and the name or address. An address's folder ("ftp://h/pub/",
// %XX decoded) goes to `folder`; without `folder` one is refused.
std::optional<std::string> ParseHost(std::string_view text, std::string& error,
                                     std::string* user = nullptr, std::string* machine = nullptr,
                                     std::string* folder = nullptr);

// DEST/.ftpman/ledger for the folder DEST as typed.
std::string DefaultLedger(const std::string& destination);

// A comma list of file types ("png,pdf") to FileType* bits.
std::optional<std::uint32_t> ParseTypes(std::string_view list, std::string& error);

// A decimal or 0x hexadecimal 32-bit number.
std::optional<std::uint32_t> ParseMask(std::string_view text);

// A rate in bytes a second: a whole number, with k (1000) or M (1000000)
// after it; at least 1 and at most 4 GB.
std::optional<std::uint32_t> ParseRate(std::string_view text);

}  // namespace cli

#endif
