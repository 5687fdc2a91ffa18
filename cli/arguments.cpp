/*
 * Turns the words of a command line into one Parsed value, or into the reason they are refused.
 * ParseArguments picks the action from the first word, then walks the rest once and passes each
 * option to ApplyOption. Rules that involve several options are checked only after that walk, so
 * the order in which options are typed does not matter to them. What such rules need waits in
 * OptionState; the other values go straight into Arguments. A refusal travels as text, and an
 * empty text means success.
 */
#include "cli/arguments.h"

#include <algorithm>
#include <charconv>
#include <span>
#include <utility>

#include "platform/host_text.h"
#include "platform/portable/fingerprint.h"

namespace cli {
namespace {

// One accepted word and the library value it selects. The word must be lower case, because Pick
// lowers only what the user typed.
struct Choice {
    std::string_view word;
    std::uint32_t value;
};

constexpr Choice kFolderModes[] = {
    {"tree", FolderTree}, {"month", FolderByMonth}, {"day", FolderByDay}};
constexpr Choice kOverwriteModes[] = {
    {"ask", OverwriteAsk}, {"always", OverwriteAlways}, {"newer", OverwriteIfNewer}};
// The chosen word itself is stored, and TlsModeOf later matches it against a list of its own. A
// word added here alone would pass the check and then fall back to TlsFromEnvironment.
constexpr std::string_view kTlsModes[] = {"auto", "required", "off"};
constexpr std::string_view kVerifyModes[] = {"auto", "required", "off"};
// jpg and jpeg, like tif and tiff, are words of their own: naming one adds only the constant
// beside it.
constexpr Choice kFileTypes[] = {
    {"bmp", FileTypeBmp}, {"png", FileTypePng},   {"jpg", FileTypeJpg}, {"jpeg", FileTypeJpeg},
    {"tif", FileTypeTif}, {"tiff", FileTypeTiff}, {"pdf", FileTypePdf}, {"xps", FileTypeXps}};

// These take their value after "=" or from the next argument. A new name also needs a branch in
// ApplyOption, which accepts a name it does not know without doing anything, and a look at Takes,
// which opens it to get and watch by default.
constexpr std::string_view kValueOptions[] = {
    "--folders", "--types",   "--mask",    "--overwrite", "--connections",     "--tls",
    "--from",    "--include", "--exclude", "--report",    "--tls-fingerprint", "--limit-rate",
    "--verify",  "--ledger",  "--settle",  "--every",   "--forget"};
// ParseArguments refuses "=value" on these and passes ApplyOption an empty value.
constexpr std::string_view kFlagOptions[] = {"--today", "--yes",    "--quiet",        "--dry-run",
                                             "--trace", "-v",       "--remove-source", "--strict"};

// The options each command takes beyond get's own; get takes every other.
constexpr std::string_view kWatchOnly[] = {"--every"};
// This is all that the ledger command takes. Of the two, --ledger is also open to get and watch,
// --forget is not.
constexpr std::string_view kLedgerOptions[] = {"--ledger", "--forget"};

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 text pass through
// unchanged.
std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return lower;
}

// Ignores case. No match is nullopt and not 0, so that a table may hold 0 as a real value.
std::optional<std::uint32_t> Pick(std::span<const Choice> choices, std::string_view word) {
    std::string lower = Lower(word);
    for (const Choice& choice : choices)
        if (choice.word == lower) return choice.value;
    return std::nullopt;
}

// "tree, month, day": the words a value may be.
std::string Words(std::span<const Choice> choices) {
    std::string words;
    for (const Choice& choice : choices) {
        if (!words.empty()) words += ", ";
        words += choice.word;
    }
    return words;
}

// Where the password of a "user:password@" stands in `text`: from the
// first colon after any "scheme://" to the last "@". Any colon before that
// "@" counts, a port's or a folder's too: better more hidden than a
// password shown.
std::optional<std::pair<size_t, size_t>> PasswordIn(std::string_view text) {
    // The last "@" is taken because a password may contain one: in "u:p@ss@h" the range is 2 to 6,
    // and all of "p@ss" is hidden.
    size_t at = text.rfind('@');
    if (at == std::string_view::npos) return std::nullopt;
    size_t scheme = text.substr(0, at).find("://");
    size_t colon = text.find(':', scheme == std::string_view::npos ? 0 : scheme + 3);
    // npos is the largest size_t, so this one test covers both no colon at all and a colon after
    // the "@", as in "user@host:2121".
    if (colon > at) return std::nullopt;
    // The range may be empty: "u:@h" still counts as holding a password, and ParseHost refuses it.
    return std::pair{colon + 1, at};
}

// An argument as a message shows it: a usage error goes to stderr and
// often on into a log, so the password in it is left out.
std::string Shown(std::string_view argument) {
    std::string shown(argument);
    // The stars are three whatever the password's length, so the length is not shown either.
    if (auto password = PasswordIn(argument))
        shown.replace(password->first, password->second - password->first, "***");
    return shown;
}

std::string Quoted(std::string_view argument) { return "'" + Shown(argument) + "'"; }

// An address's path with its %XX escapes decoded; nullopt for a broken one.
std::optional<std::string> DecodedPath(std::string_view path) {
    std::string decoded;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            decoded += path[i];
            continue;
        }
        unsigned value = 0;
        // Both digits must exist and both must be read: "%4" at the end fails the length test, and
        // "%4g" fails because from_chars stops after one digit.
        if (i + 2 >= path.size() ||
            std::from_chars(path.data() + i + 1, path.data() + i + 3, value, 16).ptr !=
                path.data() + i + 3)
            return std::nullopt;
        decoded += char(value);
        // Skips the two digits; the loop's own step passes the last of the three characters. "%2F"
        // thus becomes one "/", no longer distinct from a typed one.
        i += 2;
    }
    // Checked after decoding, so that "%0D%0A" is caught like a raw line end, which would cut an
    // FTP command in two. The explicit length 3 keeps the NUL in the set.
    if (decoded.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        return std::nullopt;
    return decoded;
}

// Compares exactly. Option names are therefore case-sensitive, while the callers for --tls and
// --verify lower the value first.
bool Contains(std::span<const std::string_view> names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Everything a `get` or `open` command line sets besides its positional arguments.
struct OptionState {
    // Refers to the Arguments inside the Parsed being built, so the state must not outlive it.
    Arguments& arguments;
    bool todayGiven = false;
    // Kept apart from the mask because "--mask 0" is also a filter: it must set OptionFilterByType
    // although no bit is set.
    bool filterGiven = false;
    // Needed because 0 is both the default and a value one may type: "--settle 0" must keep watch
    // from putting in its 10 seconds.
    bool settleGiven = false;
    std::uint32_t mask = 0;
    std::uint32_t connections = kDefaultConnections;
};

// Applies one option; the reason when it is refused.
std::string ApplyOption(std::string_view name, std::string_view value, OptionState& state) {
    // A repeated option replaces its earlier value, except that --types and --mask add up their
    // bits, and --include, --exclude and --forget append to their lists. Each value is checked
    // before it is stored.
    DownloadOptions& options = state.arguments.options;
    std::string error;
    if (name == "--folders") {
        auto mode = Pick(kFolderModes, value);
        if (!mode) return "--folders takes " + Words(kFolderModes) + ", not " + Quoted(value);
        options.folderMode = *mode;
    } else if (name == "--overwrite") {
        auto mode = Pick(kOverwriteModes, value);
        if (!mode)
            return "--overwrite takes " + Words(kOverwriteModes) + ", not " + Quoted(value);
        options.overwriteMode = *mode;
    } else if (name == "--types") {
        auto types = ParseTypes(value, error);
        if (!types) return error;
        state.mask |= *types;
        state.filterGiven = true;
    } else if (name == "--mask") {
        auto mask = ParseMask(value);
        if (!mask) return "--mask takes a 32-bit number (decimal or 0x hex), not " + Quoted(value);
        state.mask |= *mask;
        state.filterGiven = true;
    } else if (name == "--connections") {
        // ParseMask serves as the general number reader here, so "0x4" is accepted as 4
        // connections.
        auto count = ParseMask(value);
        if (!count || *count < 1 || *count > kMostConnections)
            return "--connections takes a number from 1 to " + std::to_string(kMostConnections) +
                   ", not " + Quoted(value);
        state.connections = *count;
    } else if (name == "--tls") {
        std::string mode = Lower(value);
        if (!Contains(kTlsModes, mode))
            return "--tls takes auto, required, off, not " + Quoted(value);
        state.arguments.tls = mode;
        // Tells a typed "--tls auto" from the default, which is the same word.
        state.arguments.tlsGiven = true;
    } else if (name == "--tls-fingerprint") {
        if (!platform::ParseFingerprint(value))
            return "--tls-fingerprint takes SHA256: and 64 hex digits or 43 base64 characters, "
                   "as a refused certificate's message shows it, not " + Quoted(value);
        state.arguments.tlsFingerprint = value;
    } else if (name == "--limit-rate") {
        auto rate = ParseRate(value);
        if (!rate)
            return "--limit-rate takes bytes a second, such as 500k or 2M (k 1000, M 1000000), "
                   "not " + Quoted(value);
        state.arguments.bytesPerSecond = *rate;
    } else if (name == "--strict") {
        state.arguments.strict = true;
    } else if (name == "--verify") {
        std::string mode = Lower(value);
        if (!Contains(kVerifyModes, mode))
            return "--verify takes auto, required, off, not " + Quoted(value);
        state.arguments.verify = mode;
    } else if (name == "--from") {
        if (value.empty()) return "--from takes a folder on the server, such as /pub/scans";
        state.arguments.from = value;
    } else if (name == "--include" || name == "--exclude") {
        if (value.empty()) return std::string(name) + " takes a pattern, such as '*.pdf'";
        state.arguments.rules.emplace_back(name == "--include" ? FilterInclude : FilterExclude,
                                           std::string(value));
    } else if (name == "--report") {
        if (value.empty()) return "--report takes a file, or - for stdout";
        state.arguments.report = value;
    } else if (name == "--dry-run") {
        state.arguments.dryRun = true;
    } else if (name == "--today") {
        state.todayGiven = true;
    } else if (name == "--yes") {
        state.arguments.yes = true;
    } else if (name == "--quiet") {
        state.arguments.quiet = true;
    } else if (name == "--trace" || name == "-v") {
        state.arguments.trace = true;
    } else if (name == "--ledger") {
        if (value.empty()) return "--ledger takes a file";
        state.arguments.ledger = value;
    } else if (name == "--settle" || name == "--every") {
        auto seconds = ParseMask(value);
        // Two passes of watch need at least a second between their starts, but a settle time of 0
        // is valid.
        const std::uint32_t least = name == "--every" ? 1 : 0;
        if (!seconds || *seconds < least || *seconds > MaxSettleSeconds)
            return std::string(name) + " takes seconds, from " + std::to_string(least) + " to " +
                   std::to_string(MaxSettleSeconds) + ", not " + Quoted(value);
        (name == "--every" ? state.arguments.everySeconds : state.arguments.settleSeconds) =
            *seconds;
        if (name == "--settle") state.settleGiven = true;
    } else if (name == "--remove-source") {
        state.arguments.removeSource = true;
    } else if (name == "--forget") {
        if (value.empty()) return "--forget takes a pattern of remote paths, such as '/scans/*'";
        state.arguments.forget.emplace_back(value);
    }
    return "";
}

// Whether `action` takes the option `name`.
bool Takes(Action action, std::string_view name) {
    // Open falls to the default and takes no option at all; --help is handled before this is
    // asked.
    switch (action) {
    case Action::Get: return !Contains(kWatchOnly, name) && name != "--forget";
    case Action::Watch: return name != "--forget";
    case Action::Ledger: return Contains(kLedgerOptions, name);
    default: return false;
    }
}

// Starts from a fresh Parsed, so that nothing of a half-read command line reaches the caller.
Parsed Fail(std::string error) {
    Parsed parsed;
    parsed.error = std::move(error);
    return parsed;
}

}  // namespace

std::string DefaultLedger(const std::string& destination) {
    // "/data//" gives "/data/.ftpman/ledger". The root keeps its single slash and gets no second
    // one. ParseArguments refuses an empty DEST before it calls this.
    std::string folder = destination;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder + (folder == "/" ? "" : "/") + kDefaultLedger;
}

std::optional<std::string> ParseHost(std::string_view text, std::string& error,
                                     std::string* user, std::string* machine,
                                     std::string* folder) {
    // Before anything else, so that no other message names a password.
    if (PasswordIn(text)) {
        error = Quoted(text) +
                " holds a password: a password is never taken from the command line, where "
                "others can read it; put it in ~/.netrc (or the file FTPMAN_NETRC names), or "
                "type it when asked";
        return std::nullopt;
    }
    std::string_view rest = text;
    if (auto scheme = rest.find("://"); scheme != std::string_view::npos) {
        if (Lower(rest.substr(0, scheme)) != "ftp") {
            error = Quoted(text) + " is not an ftp:// address";
            return std::nullopt;
        }
        rest.remove_prefix(scheme + 3);
    }
    if (auto slash = rest.find('/'); slash != std::string_view::npos) {
        if (slash + 1 < rest.size()) {
            if (folder == nullptr) {
                error = Quoted(text) + " names a folder on the server; give the host alone "
                                       "(for example ftp://" +
                        std::string(rest.substr(0, slash)) + "/)";
                return std::nullopt;
            }
            auto path = DecodedPath(rest.substr(slash));
            if (!path) {
                error = Quoted(text) + " has a broken %-escape or a line end in its folder";
                return std::nullopt;
            }
            *folder = *path;
        }
        rest = rest.substr(0, slash);
    }
    if (rest.empty()) {
        error = Quoted(text) + " names no host";
        return std::nullopt;
    }
    // The library takes the text apart the same way; refused here, before
    // anything of DEST is touched.
    std::string_view account, hostPart;
    if (!platform::SplitAccount(rest, &account, &hostPart)) {
        error = Quoted(text) +
                " is not an account and a host: give user@name or user@name:port, with a user "
                "of no spaces, colons, slashes or brackets";
        return std::nullopt;
    }
    std::string name;
    std::uint16_t port;
    if (!platform::SplitHostText(hostPart, &name, &port)) {
        error = Quoted(text) +
                " is not a host: give a name or an address, with a port from 1 to 65535 after "
                "a colon if it is not 21 (name:port, [v6-address]:port)";
        return std::nullopt;
    }
    // Written only once every check has passed. The folder output is set earlier and may hold a
    // value even when nullopt is returned.
    if (user) user->assign(account);
    if (machine) *machine = name;
    // The account stays in the host text; the copies in user and machine serve the password lookup
    // in AccountPassword::Prepare.
    return std::string(rest);
}

std::optional<std::uint32_t> ParseTypes(std::string_view list, std::string& error) {
    std::uint32_t mask = 0;
    while (true) {
        // Without a comma the item is the whole list, which is how the end is recognised below.
        // For "png,pdf" the first item is 3 of 7 characters, 4 are dropped, and "pdf" then ends
        // it. An empty item, as in "png,", is refused, and spaces are not trimmed.
        std::string_view item = list.substr(0, list.find(','));
        auto type = Pick(kFileTypes, item);
        if (!type) {
            error = "--types takes a comma list of " + Words(kFileTypes) + "; " + Quoted(item) +
                    " is none of them";
            return std::nullopt;
        }
        mask |= *type;
        if (item.size() == list.size()) return mask;
        list.remove_prefix(item.size() + 1);
    }
}

std::optional<std::uint32_t> ParseMask(std::string_view text) {
    int base = 10;
    // from_chars does not accept a "0x" prefix, so it is taken off here. A bare "0x" stays decimal
    // and fails at the "x".
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The end test refuses trailing text such as "12k"; a number beyond 32 bits comes back as an
    // error from from_chars.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<std::uint32_t> ParseRate(std::string_view text) {
    std::uint64_t unit = 1;
    if (!text.empty() && (text.back() == 'k' || text.back() == 'K')) unit = 1000;
    if (!text.empty() && text.back() == 'M') unit = 1000000;
    // A suffix alone, such as "k", leaves an empty text, refused below. A lower-case "m" is no
    // unit: it stays in the text and fails the end test.
    if (unit != 1) text.remove_suffix(1);
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Dividing the limit avoids an overflowing product: with M it is 4294, so "4294M" passes and
    // "4295M" does not. Zero is refused because a stored 0 means no limit.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0 ||
        value > UINT32_MAX / unit)
        return std::nullopt;
    return std::uint32_t(value * unit);
}

Parsed ParseArguments(const std::vector<std::string>& args) {
    if (args.empty()) return Fail("no command given");
    Parsed parsed;
    Arguments& arguments = parsed.arguments;
    const std::string& command = args[0];
    // A default Parsed already has the action Help.
    if (command == "--help" || command == "-h") return parsed;
    if (command == "--version") {
        arguments.action = Action::Version;
        return parsed;
    }
    if (command == "get") {
        arguments.action = Action::Get;
    } else if (command == "watch") {
        arguments.action = Action::Watch;
    } else if (command == "ledger") {
        arguments.action = Action::Ledger;
    } else if (command == "open") {
        arguments.action = Action::Open;
    } else {
        return Fail("unknown command " + Quoted(command));
    }

    OptionState state{arguments};
    // These views point into `args`; what is kept is copied into strings before returning.
    std::vector<std::string_view> positional;
    bool optionsEnded = false;
    for (size_t i = 1; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // A lone "-" and an empty argument count as positional. A DEST that starts with "-" must
        // follow "--".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Help wins at once, before positional arguments are counted, but not over an earlier
        // refused option. Right after an option that needs a value, "--help" is taken as that
        // value.
        if (arg == "--help" || arg == "-h") {
            arguments.action = Action::Help;
            return parsed;
        }
        // Only the first "=" separates, so "--include=a=b" passes the pattern "a=b".
        size_t equals = arg.find('=');
        std::string_view name = arg.substr(0, equals);
        bool known = Contains(kValueOptions, name) || Contains(kFlagOptions, name);
        if (!known || !Takes(arguments.action, name))
            return Fail("'" + command + "' has no option " + Shown(name));
        std::string_view value;
        if (Contains(kFlagOptions, name)) {
            if (equals != std::string_view::npos) return Fail(std::string(name) + " takes no value");
        } else if (equals != std::string_view::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is taken whatever it looks like, which is what lets "--report -"
            // work.
            value = args[++i];
        } else {
            return Fail(std::string(name) + " needs a value");
        }
        if (std::string error = ApplyOption(name, value, state); !error.empty()) return Fail(error);
    }

    if (arguments.action == Action::Ledger) {
        if (positional.size() != 1) return Fail("ledger takes DEST");
        arguments.destination = positional[0];
        if (arguments.destination.empty()) return Fail("DEST is empty");
        if (arguments.ledger.empty()) arguments.ledger = DefaultLedger(arguments.destination);
        return parsed;
    }
    // True for watch as well, which takes the same HOST and DEST.
    const bool get = arguments.action == Action::Get || arguments.action == Action::Watch;
    if (positional.size() != (get ? 2u : 1u))
        return Fail(get ? command + " takes HOST and DEST" : "open takes HOST");
    std::string error, folder;
    // Open passes no folder output, which makes ParseHost refuse an address that names one.
    auto host = ParseHost(positional[0], error, &arguments.user, &arguments.machine,
                          get ? &folder : nullptr);
    if (!host) return Fail(error);
    if (!folder.empty()) {
        if (!arguments.from.empty())
            return Fail("HOST names the folder " + folder + " and --from names " +
                        arguments.from + ": give it once");
        arguments.from = folder;
    }
    arguments.host = *host;
    if (get) {
        arguments.destination = positional[1];
        if (arguments.destination.empty()) return Fail("DEST is empty");
    }
    if (arguments.action == Action::Watch) {
        // Watch always has a ledger, while get without --ledger leaves the name empty.
        if (arguments.ledger.empty()) arguments.ledger = DefaultLedger(arguments.destination);
        if (!state.settleGiven) arguments.settleSeconds = kDefaultWatchSettleSeconds;
    }

    DownloadOptions& options = arguments.options;
    // Checked here and not in ApplyOption, since --folders may come after --today.
    if (state.todayGiven) {
        if (options.folderMode != FolderTree)
            return Fail("--today places the remote tree in today's folder: it needs --folders tree");
        options.optionFlags |= OptionUseTodayFolder;
    }
    if (state.filterGiven) {
        options.optionFlags |= OptionFilterByType;
        options.fileTypeMask = state.mask;
    }
    // The count is merged in once, at the end: merging each option as it came would turn
    // "--connections 3 --connections 4" into 7.
    options.optionFlags |= state.connections << OptionConnectionsShift;
    return parsed;
}

}  // namespace cli
