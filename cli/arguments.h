// The command line of `ftpman`, parsed into what the program is to do.
#ifndef FTPMAN_CLI_ARGUMENTS_H
#define FTPMAN_CLI_ARGUMENTS_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ftpman/ftpman.h"

namespace cli {

enum class Action { Help, Version, Get, Open };

// How many connections a job may use, and how many it uses unless told.
constexpr std::uint32_t kMostConnections = 8;
constexpr std::uint32_t kDefaultConnections = 8;

struct Arguments {
    Action action = Action::Help;
    std::string host;         // the library's host text, "ftp://" and "/" taken off
    std::string user;         // the account before "@" in HOST; empty: anonymous
    std::string machine;      // HOST's name or address, as a netrc file names it
    std::string tls = "auto";  // --tls: auto, required or off, as FTPMAN_TLS takes it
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

// A comma list of file types ("png,pdf") to FileType* bits.
std::optional<std::uint32_t> ParseTypes(std::string_view list, std::string& error);

// A decimal or 0x hexadecimal 32-bit number.
std::optional<std::uint32_t> ParseMask(std::string_view text);

}  // namespace cli

#endif
