// Pure parsers for what an FTP server sends and for the host text: no I/O,
// no clock, no allocation beyond the results. Every input is untrusted; a
// parser that cannot make sense of its input says so and never reads past it.
#ifndef FTPMAN_PLATFORM_PORTABLE_FTP_PARSE_H
#define FTPMAN_PLATFORM_PORTABLE_FTP_PARSE_H

#include <cstdint>
#include <string>
#include <string_view>

namespace ftp {

// "name", "name:port", "[v6]", "[v6]:port", or an IPv6 address without
// brackets (more than one colon). False for an empty name or a bad port.
bool ParseHostText(std::string_view text, std::string* name, std::uint16_t* port);
// The same after an optional "user@" (platform::SplitAccount); `user` is
// empty without one.
bool ParseAccountHostText(std::string_view text, std::string* user, std::string* name,
                          std::uint16_t* port);

// One line of a reply, without its line end: "123 text" ends a reply,
// "123-text" starts a multi-line one. False when the line does not begin
// with three digits followed by a space, a dash or nothing.
struct ReplyLine {
    int code;
    bool last;
};
bool ParseReplyLine(std::string_view line, ReplyLine* parsed);

// Whether `line` closes the multi-line reply that began with `code`.
bool EndsMultiLineReply(std::string_view line, int code);

// The port of a 229 reply: "(|||port|)", any delimiter character.
bool ParseEpsvReply(std::string_view text, std::uint16_t* port);

// The port of a 227 reply: six numbers "h1,h2,h3,h4,p1,p2" wherever they
// stand. The address they give is not returned: it is never used.
bool ParsePasvReply(std::string_view text, std::uint16_t* port);

// Takes the first line off `text` and returns it without its line end (LF or
// CR LF); the last line may have none.
std::string_view TakeLine(std::string_view* text);

// What a FEAT reply offers that this client uses.
struct Features {
    bool mlsd = false;  // MLSD (or MLST, which implies it)
    bool utf8 = false;
    bool restStream = false;  // REST STREAM: a transfer may start at a byte offset
    bool size = false;
    bool mdtm = false;
    // HASH: the algorithms offered ("SHA-256;SHA-1*;MD5"), upper case, and
    // the one marked current with "*".
    std::string hashes;
    std::string hashCurrent;
    // The hash commands of one algorithm each that FEAT names: "XSHA256",
    // "XSHA1", "XMD5", "XCRC", ... (";"-separated, upper case).
    std::string xHashes;
};
Features ParseFeatures(std::string_view text);

// A hash as the server tells it, after HASH ("213 SHA-256 0-100000 <hex>
// <path>", the bytes from `from` up to before `to`) or a command of one
// algorithm ("250 <hex>" or "213 <hex>", the whole file: `whole`). The hex
// digits come back in lower case; a CRC32 is padded to eight. False for a
// reply whose last line holds no such hash, or names another algorithm.
// The last line of a reply, without its line end: where a multi-line reply
// puts its result.
std::string_view LastReplyLine(std::string_view text);

// The algorithms this client can hash a copy with, strongest first.
constexpr const char* kHashAlgorithms[] = {"SHA-512", "SHA-256", "SHA-1", "MD5", "CRC32"};
// The algorithm a command of one hash computes ("XSHA256": "SHA-256",
// "XSHA": "SHA-1", "XCRC": "CRC32"); null for any other command.
const char* HashOfCommand(std::string_view command);
// The strongest of kHashAlgorithms that `offered` (";"-separated) names;
// empty for none.
std::string StrongestHash(std::string_view offered);

struct ToldHash {
    std::string hex;
    bool whole = true;
    std::uint64_t from = 0, to = 0;
};
bool ParseHashReply(std::string_view text, std::string_view algorithm, ToldHash* told);
bool ParseOneHashReply(std::string_view text, std::string_view algorithm, ToldHash* told);

// The folder a listing pattern names: "DIR/*" -> "DIR", "/*" -> "/",
// "*" -> "" (the current folder).
std::string ListingFolder(std::string_view pattern);

// A calendar time as a listing gives it.
struct CivilTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The size in a reply to SIZE: "213 <digits>", the octets a binary
// transfer would send.
bool ParseSizeReply(std::string_view text, std::uint64_t* size);

// The time in a reply to MDTM: "213 YYYYMMDDHHMMSS[.fraction]", UTC; the
// fraction is dropped.
bool ParseMdtmReply(std::string_view text, CivilTime* time);

// 100 ns ticks since 1601-01-01 for the calendar fields taken as they stand;
// false for a date or time out of range (1601..30827, real days of month).
bool TicksFromCivil(const CivilTime& time, std::uint64_t* ticks);

enum class EntryKind { File, Folder };

// How much of a listed time the listing showed: an `ls` date with a year
// shows no time of day, one with a time (and a DOS line) no seconds.
enum class TimePrecision : std::uint8_t { Second, Minute, Day };

struct ListEntry {
    std::string name;  // the bytes as listed
    EntryKind kind = EntryKind::File;
    std::uint64_t size = 0;
    bool hasTime = false;
    CivilTime time;  // UTC for MLSD; the server's clock for LIST
    TimePrecision precision = TimePrecision::Second;
};

// One line of an MLSD listing ("fact=value;...; name"). False for lines to
// skip: the current and parent folder, types other than file, folder and
// link, bad facts, unusable names.
bool ParseMlsdLine(std::string_view line, ListEntry* entry);

// One line of a LIST listing, Unix `ls -l` or DOS form. `now` is the local
// time, for `ls` dates without a year. False for lines to skip ("total N",
// devices, bad fields, unusable names).
bool ParseListLine(std::string_view line, const CivilTime& now, ListEntry* entry);

}  // namespace ftp

#endif
