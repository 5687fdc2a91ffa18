/*
 * Turns the text an FTP server sends (replies, feature lists and listing lines) into typed values,
 * keeping no state between calls. Replies are cut into lines by TakeLine and then into words or
 * numbers, with ParseNumber as the one place where digits are read and bounded. Listing lines take
 * one of three paths, MLSD facts, `ls -l` columns or DOS columns, and on each the name must pass
 * IsUsableName and a time must pass TicksFromCivil. Text that does not fit gives false or an empty
 * result; the smaller parsers may by then have written part of their output, but a refused listing
 * line leaves its entry untouched.
 */
#include "platform/portable/ftp_parse.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "platform/host_text.h"
#include "platform/portable/calendar.h"

namespace ftp {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || c == '\t'; }

// ASCII only, whatever the locale: bytes above 127, such as those of UTF-8 names, stay as they
// are.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// A whole decimal number no larger than `maximum`; no sign, no spaces.
bool ParseNumber(std::string_view text, std::uint64_t maximum, std::uint64_t* value) {
    // Without this test an empty field would pass as 0.
    if (text.empty()) return false;
    std::uint64_t result = 0;
    for (char c : text) {
        if (!IsDigit(c)) return false;
        unsigned digit = unsigned(c - '0');
        // Tests result * 10 + digit > maximum without computing it, so even UINT64_MAX as the
        // limit cannot overflow. With a maximum of 255, "256" stops at 25 > (255 - 6) / 10 = 24,
        // while "255" passes with 25 > 25 being false. `maximum` must be at least 9, or the
        // subtraction wraps; the smallest one passed here is 12.
        if (result > (maximum - digit) / 10) return false;
        result = result * 10 + digit;
    }
    *value = result;
    return true;
}

bool ParseInt(std::string_view text, int maximum, int* value) {
    std::uint64_t v;
    // The value is at most `maximum`, itself an int, so the cast below loses nothing.
    if (!ParseNumber(text, std::uint64_t(maximum), &v)) return false;
    *value = int(v);
    return true;
}

bool ParsePort(std::string_view text, std::uint16_t* port) {
    std::uint64_t value;
    // Port 0 is refused, as no connection can be made to it.
    if (!ParseNumber(text, 65535, &value) || value == 0) return false;
    *port = std::uint16_t(value);
    return true;
}

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view Trim(std::string_view s) {
    s = TrimLeft(s);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// The whitespace-separated words of `line`, each with where it begins.
struct Word {
    // A view into the line, valid only as long as the line's own buffer.
    std::string_view text;
    // Lets a caller take the rest of the line as it was sent, with the blanks inside a file name
    // kept.
    size_t offset;
};
std::vector<Word> SplitWords(std::string_view line, size_t limit) {
    std::vector<Word> words;
    size_t i = 0;
    // Stops at `limit` words and leaves the rest of the line unsplit; the last word still ends at
    // its first blank.
    while (words.size() < limit) {
        while (i < line.size() && IsSpace(line[i])) ++i;
        if (i == line.size()) break;
        size_t start = i;
        while (i < line.size() && !IsSpace(line[i])) ++i;
        words.push_back({line.substr(start, i - start), start});
    }
    return words;
}

// A name this client can request and store: not "." or "..", no separator,
// nothing that would end or split a command line.
bool IsUsableName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The length 4 is given because the set ends in a NUL, which a conversion from a plain literal
    // would take as its end.
    return name.find_first_of(std::string_view("/\r\n\0", 4)) == std::string_view::npos;
}

// "Jan".."Dec", any case: 1..12, or 0.
int MonthFromName(std::string_view word) {
    static constexpr std::array<std::string_view, 12> kMonths = {
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    // The whole word must match, so "June" gives 0.
    for (size_t i = 0; i < kMonths.size(); ++i)
        if (EqualsIgnoreCase(word, kMonths[i])) return int(i) + 1;
    return 0;
}

// "HH:MM" into the time's hour and minute. Some servers write a minute
// below ten with one digit ("00:0").
bool ParseClock(std::string_view text, CivilTime* time) {
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view minute = text.substr(colon + 1);
    // A second colon fails, since "30:45" is not a number, so a clock with seconds is refused. The
    // seconds in `time` are not touched.
    return ParseInt(text.substr(0, colon), 23, &time->hour) && minute.size() <= 2 &&
           ParseInt(minute, 59, &time->minute);
}

// The year of an `ls` date shown with a time: this year, unless that puts
// it more than a day ahead of now, then the year before.
bool ResolveRecentYear(CivilTime* time, const CivilTime& now) {
    constexpr std::uint64_t kDay =
        std::uint64_t(platform::kSecondsPerDay) * platform::kTicksPerSecond;
    std::uint64_t nowTicks, ticks;
    if (!TicksFromCivil(now, &nowTicks)) return false;
    time->year = now.year;
    // TicksFromCivil fails when this year lacks the day, and that too leads to the year before.
    // With now at 2025-01-10, "Dec 20 14:05" lies ahead and becomes 2024, and "Feb 29 10:00"
    // becomes 2024 because 2025 has no such day. The day of tolerance allows for a server whose
    // clock or zone is ahead.
    if (TicksFromCivil(*time, &ticks) && ticks <= nowTicks + kDay) return true;
    time->year = now.year - 1;
    // False when the year before lacks the day as well, so the caller drops the date.
    return TicksFromCivil(*time, &ticks);
}

// The name part of an `ls` line for a link: "name -> target".
std::string_view LinkName(std::string_view name) {
    size_t arrow = name.find(" -> ");
    return arrow == std::string_view::npos ? name : name.substr(0, arrow);
}

// "YYYY-MM-DD", as `ls --time-style=long-iso` writes it.
bool ParseIsoDate(std::string_view text, CivilTime* time) {
    // The length comes first, so the fixed positions exist. A month or day of 0, or a day its
    // month lacks, passes here and is refused later by TicksFromCivil.
    return text.size() == 10 && text[4] == '-' && text[7] == '-' &&
           ParseInt(text.substr(0, 4), 9999, &time->year) &&
           ParseInt(text.substr(5, 2), 12, &time->month) &&
           ParseInt(text.substr(8, 2), 31, &time->day);
}

// The date words of an `ls` line from `words[m]` on: "month day time-or-year"
// or "YYYY-MM-DD HH:MM". `last` receives the index of the date's last word.
bool ParseUnixDate(const std::vector<Word>& words, size_t m, const CivilTime& now,
                   CivilTime* time, TimePrecision* precision, size_t* last) {
    *precision = TimePrecision::Minute;
    // The ISO form is tried first, as it takes two words, not three. The caller guarantees that m
    // + 2 is a valid index, so words[m + 1] exists.
    if (ParseIsoDate(words[m].text, time)) {
        *last = m + 1;
        return ParseClock(words[m + 1].text, time);
    }
    time->month = MonthFromName(words[m].text);
    if (time->month == 0 || m + 2 >= words.size() || !ParseInt(words[m + 1].text, 31, &time->day))
        return false;
    *last = m + 2;
    // A colon marks a recent date, shown with a clock but no year; without one the word must be a
    // four-digit year.
    std::string_view when = words[m + 2].text;
    if (when.find(':') != std::string_view::npos)
        return ParseClock(when, time) && ResolveRecentYear(time, now);
    *precision = TimePrecision::Day;
    // This form has no clock, so the hour and minute are not written and the precision is Day.
    return when.size() == 4 && ParseInt(when, 9999, &time->year);
}

// A LIST line's fields into `entry`; false for a name this client cannot use.
bool FillListEntry(std::string_view name, EntryKind kind, std::uint64_t size,
                   const CivilTime& time, TimePrecision precision, ListEntry* entry) {
    // Judged before the first write, so a refused name leaves `entry` as it was.
    if (!IsUsableName(name)) return false;
    entry->name = std::string(name);
    entry->kind = kind;
    entry->size = size;
    entry->hasTime = true;
    entry->time = time;
    entry->precision = precision;
    return true;
}

// The fields of an `ls -l` line, its name as listed (a link's without its
// target), before the name is judged.
struct UnixLine {
    // '-', 'd' or 'l'; SplitUnixLine refuses other types.
    char type;
    std::uint64_t size;
    CivilTime time;
    TimePrecision precision;
    // Points into the line that was split; FillListEntry makes the copy that outlives it.
    std::string_view name;
};

bool SplitUnixLine(std::string_view line, const CivilTime& now, UnixLine* parsed) {
    // perms links owner [group] size (month day time-or-year | iso-date time) name
    std::vector<Word> words = SplitWords(line, 9);
    // Seven words is the shortest form: permissions, links, owner, size, ISO date, time and name.
    // The first word needs the type and nine permission letters; a longer one, with a trailing
    // mark, passes.
    if (words.size() < 7 || words[0].text.size() < 10) return false;
    char type = words[0].text[0];
    if (type != '-' && type != 'd' && type != 'l') return false;
    // The group may be missing, so the date's column is searched for: the first place where a
    // number is followed by a date. In "-rw-r--r-- 1 ftp ftp 1024 Jan 5 2023 a.txt", m = 3 and m =
    // 4 fail because "ftp" is no number, and m = 5 finds 1024 before "Jan 5 2023".
    for (size_t m = 3; m + 2 < words.size(); ++m) {
        std::uint64_t size;
        CivilTime time;
        TimePrecision precision;
        size_t last;
        if (!ParseNumber(words[m - 1].text, UINT64_MAX, &size) ||
            !ParseUnixDate(words, m, now, &time, &precision, &last))
            continue;
        std::uint64_t ticks;
        // The columns are settled here, so a day that does not exist, or a date with no name after
        // it, refuses the line; the search does not go on.
        if (!TicksFromCivil(time, &ticks) || last + 1 >= words.size()) return false;
        std::string_view when = words[last].text;
        // Exactly one blank is skipped after the date, so further blanks belong to the name and
        // are kept.
        size_t nameStart = words[last].offset + when.size() + 1;
        if (nameStart > line.size()) return false;
        std::string_view name = line.substr(nameStart);
        // A link's size is the length of its target's name: what a fetch
        // gives is the target's, of a size nobody listed.
        if (type == 'l') {
            name = LinkName(name);
            size = 0;
        }
        *parsed = {type, size, time, precision, name};
        return true;
    }
    return false;
}

bool ParseUnixLine(std::string_view line, const CivilTime& now, ListEntry* entry) {
    UnixLine parsed;
    if (!SplitUnixLine(line, now, &parsed)) return false;
    // A link becomes a File, as KindFromMlsdType makes it for MLSD.
    return FillListEntry(parsed.name, parsed.type == 'd' ? EntryKind::Folder : EntryKind::File,
                         parsed.size, parsed.time, parsed.precision, entry);
}

// "MM-DD-YY" or "MM-DD-YYYY"; two-digit years below 70 are 20xx.
bool ParseDosDate(std::string_view text, CivilTime* time) {
    // With the length known, positions 2 and 5 exist and the year has two or four characters.
    if (text.size() != 8 && text.size() != 10) return false;
    if (text[2] != '-' || text[5] != '-') return false;
    if (!ParseInt(text.substr(0, 2), 12, &time->month) ||
        !ParseInt(text.substr(3, 2), 31, &time->day) ||
        !ParseInt(text.substr(6), 9999, &time->year))
        return false;
    // "69" becomes 2069 and "70" becomes 1970.
    if (text.size() == 8) time->year += time->year < 70 ? 2000 : 1900;
    return true;
}

// "03:15PM" or "15:15".
bool ParseDosClock(std::string_view text, CivilTime* time) {
    bool pm = false, twelveHour = false;
    if (text.size() > 2) {
        std::string_view suffix = text.substr(text.size() - 2);
        if (EqualsIgnoreCase(suffix, "am") || EqualsIgnoreCase(suffix, "pm")) {
            twelveHour = true;
            pm = EqualsIgnoreCase(suffix, "pm");
            text.remove_suffix(2);
        }
    }
    if (!ParseClock(text, time)) return false;
    if (twelveHour) {
        // Checked before the hour is changed, so "00:15AM" and "13:15PM" are refused.
        if (time->hour < 1 || time->hour > 12) return false;
        // The remainder turns 12 into 0: 12:15AM is 0:15, 12:15PM is 12:15 and 03:15PM is 15:15.
        time->hour = time->hour % 12 + (pm ? 12 : 0);
    }
    return true;
}

bool ParseDosLine(std::string_view line, ListEntry* entry) {
    // date time <DIR>|size name
    std::vector<Word> words = SplitWords(line, 3);
    if (words.size() < 3) return false;
    CivilTime time;
    if (!ParseDosDate(words[0].text, &time) || !ParseDosClock(words[1].text, &time)) return false;
    std::uint64_t ticks;
    if (!TicksFromCivil(time, &ticks)) return false;
    std::string_view third = words[2].text;
    std::uint64_t size = 0;
    bool folder = third == "<DIR>";
    // A folder keeps size 0. Any other word that is not a number refuses the line.
    if (!folder && !ParseNumber(third, UINT64_MAX, &size)) return false;
    // The name is the rest of the line, so blanks inside it stay. Those before it are dropped as
    // column padding, unlike in an `ls` line.
    std::string_view name = TrimLeft(line.substr(words[2].offset + third.size()));
    return FillListEntry(name, folder ? EntryKind::Folder : EntryKind::File, size, time,
                         TimePrecision::Minute, entry);
}

// "YYYYMMDDHHMMSS" with an optional ".fraction", UTC.
bool ParseMlsdTime(std::string_view text, CivilTime* time) {
    size_t dot = text.find('.');
    if (dot != std::string_view::npos) {
        std::uint64_t ignored;
        // The fraction must be digits, at least one, but its value is dropped: CivilTime is filled
        // to whole seconds.
        if (!ParseNumber(text.substr(dot + 1), UINT64_MAX, &ignored)) return false;
        text = text.substr(0, dot);
    }
    // Fixes the positions below, so each substr is within the text.
    if (text.size() != 14) return false;
    std::uint64_t ticks;
    // The ticks are thrown away; TicksFromCivil is called last to check that the day exists.
    // Second 60 is let through for a leap second, and as ticks it equals second 0 of the next
    // minute.
    return ParseInt(text.substr(0, 4), 9999, &time->year) &&
           ParseInt(text.substr(4, 2), 12, &time->month) &&
           ParseInt(text.substr(6, 2), 31, &time->day) &&
           ParseInt(text.substr(8, 2), 23, &time->hour) &&
           ParseInt(text.substr(10, 2), 59, &time->minute) &&
           ParseInt(text.substr(12, 2), 60, &time->second) && TicksFromCivil(*time, &ticks);
}

// The one value of a single-line "213 value" reply, without the blanks
// around it.
std::string UpperCase(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return upper;
}

// The number of hex digits each algorithm's hash has.
size_t HexDigitsOf(std::string_view algorithm) {
    if (EqualsIgnoreCase(algorithm, "SHA-512")) return 128;
    if (EqualsIgnoreCase(algorithm, "SHA-256")) return 64;
    if (EqualsIgnoreCase(algorithm, "SHA-1")) return 40;
    if (EqualsIgnoreCase(algorithm, "MD5")) return 32;
    if (EqualsIgnoreCase(algorithm, "CRC32")) return 8;
    // HexHash takes 0 as an unknown algorithm and refuses the word.
    return 0;
}

// `word` as the lower-case hash of `algorithm`: of its length, a CRC32
// padded, nothing but hex digits.
bool HexHash(std::string_view word, std::string_view algorithm, std::string* hex) {
    const size_t digits = HexDigitsOf(algorithm);
    if (digits == 0 || word.empty() || word.size() > digits) return false;
    // Only a CRC32 may be short, having lost its leading zeros: "1A2B" becomes "00001a2b".
    if (word.size() < digits && !EqualsIgnoreCase(algorithm, "CRC32")) return false;
    std::string lower(digits - word.size(), '0');
    for (char c : word) {
        if (c >= 'A' && c <= 'F') c = char(c - 'A' + 'a');
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
        lower.push_back(c);
    }
    *hex = std::move(lower);
    return true;
}

bool Parse213Value(std::string_view text, std::string_view* value) {
    std::string_view line = TakeLine(&text);
    if (!text.empty() || line.size() < 4 || line.substr(0, 4) != "213 ") return false;
    *value = Trim(line.substr(4));
    return true;
}

// The kind an MLSD type fact names; false for types that are skipped.
bool KindFromMlsdType(std::string_view type, EntryKind* kind) {
    *kind = EntryKind::File;
    // Types other than those named here end in false, among them "cdir" and "pdir", so the listed
    // folder and its parent do not appear as entries.
    if (EqualsIgnoreCase(type, "file")) return true;
    if (EqualsIgnoreCase(type, "dir")) {
        *kind = EntryKind::Folder;
        return true;
    }
    // A link is listed as a plain file: fetching it gives the target's bytes.
    constexpr std::string_view kUnix = "os.unix=";
    // Also refuses the bare prefix with no type after it.
    if (type.size() <= kUnix.size() || !EqualsIgnoreCase(type.substr(0, kUnix.size()), kUnix))
        return false;
    std::string_view unixType = type.substr(kUnix.size());
    // The last form carries the link's target after the colon, so only its first six characters
    // are compared.
    return EqualsIgnoreCase(unixType, "symlink") || EqualsIgnoreCase(unixType, "slink") ||
           EqualsIgnoreCase(unixType.substr(0, 6), "slink:");
}

}  // namespace

bool ParseHostText(std::string_view text, std::string* name, std::uint16_t* port) {
    return platform::SplitHostText(text, name, port);
}

bool ParseAccountHostText(std::string_view text, std::string* user, std::string* name,
                          std::uint16_t* port) {
    std::string_view account, host;
    if (!platform::SplitAccount(text, &account, &host)) return false;
    // Written before the host is judged, so `*user` may have changed even when the result is
    // false.
    user->assign(account);
    return platform::SplitHostText(host, name, port);
}

bool ParseReplyLine(std::string_view line, ReplyLine* parsed) {
    if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]))
        return false;
    // First digits 1 to 5 are the reply classes of FTP.
    if (line[0] < '1' || line[0] > '5') return false;
    if (line.size() > 3 && line[3] != ' ' && line[3] != '-') return false;
    parsed->code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    // A hyphen after the code opens a multi-line reply; a blank, or nothing at all, makes this the
    // final line.
    parsed->last = line.size() == 3 || line[3] == ' ';
    return true;
}

bool EndsMultiLineReply(std::string_view line, int code) {
    ReplyLine parsed;
    // The code must be the opening one: inside a reply begun by "211-", a line "220 text" is
    // content and "211 End" closes it.
    return ParseReplyLine(line, &parsed) && parsed.last && parsed.code == code;
}

bool ParseEpsvReply(std::string_view text, std::uint16_t* port) {
    size_t open = text.find('(');
    if (open == std::string_view::npos) return false;
    std::string_view inside = text.substr(open + 1);
    size_t close = inside.find(')');
    // Five characters is the least that can hold three delimiters, a digit and a closing
    // delimiter, so the indexes below exist.
    if (close == std::string_view::npos || close < 5) return false;
    inside = inside.substr(0, close);
    char d = inside[0];
    // The delimiter is whichever printable character the server chose, but not a digit, which
    // could not be told from the port.
    if (d < 33 || d > 126 || IsDigit(d) || inside[1] != d || inside[2] != d ||
        inside.back() != d)
        return false;
    // Leaves out three delimiters in front and one behind: "|||50000|" has 9 characters, and the 5
    // from position 3 are the port.
    return ParsePort(inside.substr(3, inside.size() - 4), port);
}

bool ParsePasvReply(std::string_view text, std::uint16_t* port) {
    // Look for the shape "n,n,n,n,n,n" after the reply code; check the
    // numbers only once the shape is found.
    for (size_t start = 3; start < text.size(); ++start) {
        // Tries a number only from its first digit, or the tail of a longer one could start a
        // match. Starting at 3 skips the reply code and keeps start - 1 valid.
        if (!IsDigit(text[start]) || IsDigit(text[start - 1])) continue;
        std::array<std::string_view, 6> numbers;
        size_t i = start, count = 0;
        while (count < numbers.size()) {
            size_t end = i;
            while (end < text.size() && IsDigit(text[end])) ++end;
            if (end == i) break;
            numbers[count++] = text.substr(i, end - i);
            i = end;
            if (count == numbers.size() || i >= text.size() || text[i] != ',') break;
            ++i;
        }
        // Fewer than six numbers in a row, perhaps digits in the server's wording, so the search
        // goes on from the next character.
        if (count < numbers.size()) continue;
        std::array<int, 6> values;
        // Once the shape is found, a number above 255 refuses the whole reply. The four address
        // numbers are checked too but not returned: the caller gets only the port.
        for (size_t k = 0; k < values.size(); ++k)
            if (!ParseInt(numbers[k], 255, &values[k])) return false;
        // The port comes as high byte, then low byte: 195,80 gives 195 * 256 + 80 = 50000.
        int value = values[4] * 256 + values[5];
        if (value == 0) return false;
        *port = std::uint16_t(value);
        return true;
    }
    return false;
}

std::string_view TakeLine(std::string_view* text) {
    size_t end = text->find('\n');
    // With no line feed `end` is npos and the rest of the text is the line. Non-empty text gets
    // shorter with each call, which is what ends the callers' loops.
    std::string_view line = text->substr(0, end);
    *text = end == std::string_view::npos ? std::string_view() : text->substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

std::string_view LastReplyLine(std::string_view text) {
    std::string_view last;
    while (!text.empty()) {
        std::string_view line = TakeLine(&text);
        // Blank lines do not count, so a reply that ends in one still gives its last real line.
        if (!line.empty()) last = line;
    }
    return last;
}

const char* HashOfCommand(std::string_view command) {
    static constexpr std::pair<std::string_view, const char*> kCommands[] = {
        {"XSHA512", "SHA-512"}, {"XSHA256", "SHA-256"}, {"XSHA1", "SHA-1"},
        {"XSHA", "SHA-1"},      {"XMD5", "MD5"},        {"XCRC", "CRC32"}};
    // Whole names are compared, so "XSHA" does not catch "XSHA256" and the table's order does not
    // matter.
    for (const auto& [name, algorithm] : kCommands)
        if (EqualsIgnoreCase(command, name)) return algorithm;
    return nullptr;
}

std::string StrongestHash(std::string_view offered) {
    // The outer loop runs over kHashAlgorithms, so the order of that list decides, not the order
    // in which the server offers them.
    for (const char* algorithm : kHashAlgorithms)
        for (std::string_view rest = offered; !rest.empty();) {
            const size_t end = std::min(rest.find(';'), rest.size());
            if (EqualsIgnoreCase(rest.substr(0, end), algorithm)) return algorithm;
            // The minimum keeps the cut inside the view when the last item has no semicolon.
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
    return {};
}

Features ParseFeatures(std::string_view text) {
    Features features;
    while (!text.empty()) {
        std::string_view line = TakeLine(&text);
        if (line.empty() || line.front() != ' ') continue;  // feature lines are indented
        // The feature's name and its first parameter are enough; later words are ignored.
        std::vector<Word> words = SplitWords(line, 2);
        if (words.empty()) continue;
        std::string_view feature = words[0].text;
        // A server announces MLSD under the name MLST, so either one sets the flag.
        if (EqualsIgnoreCase(feature, "MLSD") || EqualsIgnoreCase(feature, "MLST"))
            features.mlsd = true;
        if (EqualsIgnoreCase(feature, "UTF8")) features.utf8 = true;
        if (EqualsIgnoreCase(feature, "SIZE")) features.size = true;
        if (EqualsIgnoreCase(feature, "MDTM")) features.mdtm = true;
        if (EqualsIgnoreCase(feature, "HASH") && words.size() > 1) {
            for (std::string_view rest = words[1].text; !rest.empty();) {
                const size_t end = std::min(rest.find(';'), rest.size());
                std::string algorithm = UpperCase(Trim(rest.substr(0, end)));
                rest.remove_prefix(std::min(end + 1, rest.size()));
                // The asterisk marks the algorithm now selected: "SHA-256;SHA-1*;MD5" gives hashes
                // "SHA-256;SHA-1;MD5;" and hashCurrent "SHA-1". The mark is cut off first, so the
                // list holds plain names that StrongestHash can match.
                if (!algorithm.empty() && algorithm.back() == '*') {
                    algorithm.pop_back();
                    features.hashCurrent = algorithm;
                }
                if (!algorithm.empty()) features.hashes.append(algorithm).append(";");
            }
        }
        // Only X commands that HashOfCommand knows are kept, in upper case and each followed by a
        // semicolon.
        if (feature.size() > 1 && (feature[0] == 'X' || feature[0] == 'x') &&
            HashOfCommand(UpperCase(feature)) != nullptr)
            features.xHashes.append(UpperCase(feature)).append(";");
        // "REST" alone promises nothing about stream mode.
        if (EqualsIgnoreCase(feature, "REST") && words.size() > 1 &&
            EqualsIgnoreCase(words[1].text, "STREAM"))
            features.restStream = true;
    }
    return features;
}

bool ParseHashReply(std::string_view text, std::string_view algorithm, ToldHash* told) {
    std::vector<Word> words = SplitWords(LastReplyLine(text), 5);
    // Expects "213 algorithm from-to hash", with a file name allowed after it. The algorithm must
    // be the one asked for, or the hash would be compared with one of another kind.
    if (words.size() < 4 || words[0].text != "213" || !EqualsIgnoreCase(words[1].text, algorithm))
        return false;
    const std::string_view range = words[2].text;
    const size_t dash = range.find('-');
    if (dash == std::string_view::npos ||
        !ParseNumber(range.substr(0, dash), UINT64_MAX, &told->from) ||
        !ParseNumber(range.substr(dash + 1), UINT64_MAX, &told->to))
        return false;
    // The range is passed on as the server sent it; whether it covers the wanted bytes is not
    // judged here.
    told->whole = false;
    return HexHash(words[3].text, algorithm, &told->hex);
}

bool ParseOneHashReply(std::string_view text, std::string_view algorithm, ToldHash* told) {
    std::vector<Word> words = SplitWords(LastReplyLine(text), 3);
    if (words.size() < 2 || (words[0].text != "213" && words[0].text != "250")) return false;
    // These replies name no range, so `from` and `to` are left alone and mean nothing when `whole`
    // is set.
    told->whole = true;
    return HexHash(words[1].text, algorithm, &told->hex);
}

bool ParseSizeReply(std::string_view text, std::uint64_t* size) {
    std::string_view value;
    return Parse213Value(text, &value) && ParseNumber(value, UINT64_MAX, size);
}

bool ParseMdtmReply(std::string_view text, CivilTime* time) {
    std::string_view value;
    return Parse213Value(text, &value) && ParseMlsdTime(value, time);
}

std::string ListingFolder(std::string_view pattern) {
    if (pattern == "*") return "";
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == "/*")
        pattern.remove_suffix(2);
    if (pattern.empty()) return "/";
    return std::string(pattern);
}

bool TicksFromCivil(const CivilTime& t, std::uint64_t* ticks) {
    // All fields are checked before the arithmetic, so the casts to unsigned are harmless and,
    // with years from 1601 on, the sum is not negative.
    if (!platform::IsValidDate(t.year, t.month, t.day) || t.hour < 0 || t.hour > 23 ||
        t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 60)
        return false;
    std::int64_t days = platform::DaysFromCivil(t.year, unsigned(t.month), unsigned(t.day));
    // Day 0, 1970-01-01, gives 11644473600 seconds and so 116444736000000000 ticks.
    std::int64_t seconds = platform::kUnixEpochSeconds + days * platform::kSecondsPerDay +
                           t.hour * 3600 + t.minute * 60 + t.second;
    *ticks = std::uint64_t(seconds) * platform::kTicksPerSecond;
    return true;
}

bool ParseMlsdLine(std::string_view line, ListEntry* entry) {
    // The first blank ends the facts; the rest is the name, with its own blanks kept, even leading
    // ones.
    size_t space = line.find(' ');
    if (space == std::string_view::npos) return false;
    std::string_view facts = line.substr(0, space);
    std::string_view name = line.substr(space + 1);
    // Filled apart from `*entry`, which is replaced only once the whole line has passed.
    ListEntry parsed;
    bool typed = false;
    while (!facts.empty()) {
        size_t semicolon = facts.find(';');
        std::string_view fact = facts.substr(0, semicolon);
        facts = semicolon == std::string_view::npos ? std::string_view() : facts.substr(semicolon + 1);
        size_t equals = fact.find('=');
        // A fact without "=" refuses the line, while a well-formed one with an unknown key is
        // passed over.
        if (equals == std::string_view::npos) return false;
        // Split at the first "=", so a value such as "OS.unix=slink:/a" keeps its own.
        std::string_view key = fact.substr(0, equals), value = fact.substr(equals + 1);
        if (EqualsIgnoreCase(key, "type")) {
            if (!KindFromMlsdType(value, &parsed.kind)) return false;
            typed = true;
        } else if (EqualsIgnoreCase(key, "size")) {
            if (!ParseNumber(value, UINT64_MAX, &parsed.size)) return false;
        } else if (EqualsIgnoreCase(key, "modify")) {
            if (!ParseMlsdTime(value, &parsed.time)) return false;
            parsed.hasTime = true;
        }
    }
    // The type is required because the entry's kind depends on it; size and time may be missing.
    if (!typed || !IsUsableName(name)) return false;
    parsed.name = std::string(name);
    *entry = std::move(parsed);
    return true;
}

bool ParseListLine(std::string_view line, const CivilTime& now, ListEntry* entry) {
    if (line.empty()) return false;
    // A DOS line begins with its date, an `ls` line with a type letter or hyphen, so the first
    // character decides. Other lines, such as "total 12", go to the `ls` parser, which refuses
    // them for having too few words.
    if (IsDigit(line.front())) return ParseDosLine(line, entry);
    return ParseUnixLine(line, now, entry);
}

}  // namespace ftp
