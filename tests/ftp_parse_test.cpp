// The parsers of server replies, listings and host text, over lines taken
// from real servers and over hostile ones.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/portable/ftp_parse.h"
#include "support/file_time.h"

using ftp::CivilTime;
using ftp::EntryKind;
using ftp::ListEntry;

namespace {

// Fixed "now" for the listings. An `ls` date with a clock has no year, so ParseListLine picks one
// relative to this moment: Dec 31 23:59 becomes 2025, Mar 16 08:00 is 21.5 hours ahead and stays
// in 2026, and Mar 17 08:00 is 45.5 hours ahead and falls back to 2025. Moving this date changes
// the years the tables must expect.
const CivilTime kNow = {2026, 3, 15, 10, 30, 0};

// A row for either the LIST or the MLSD table. It has no way to say "no time", because ExpectEntry
// insists on hasTime; an untimed entry needs a check of its own, as at the end of
// MlsdParse.SkippedLines.
struct Expected {
    const char* line;
    const char* name;
    EntryKind kind;
    std::uint64_t size;
    CivilTime time;
};

// Takes the parser's result as a bool, so one helper serves both parsers. A failing ASSERT_TRUE
// returns from this helper only, so the fields of a refused line are not compared and the caller's
// loop goes on with the next row.
void ExpectEntry(const Expected& e, bool parsed, const ListEntry& entry) {
    ASSERT_TRUE(parsed) << e.line;
    EXPECT_EQ(entry.name, e.name) << e.line;
    EXPECT_EQ(entry.kind, e.kind) << e.line;
    EXPECT_EQ(entry.size, e.size) << e.line;
    EXPECT_TRUE(entry.hasTime) << e.line;
    const CivilTime& t = entry.time;
    // Comparing whole arrays reports the six fields together. The extra parentheses around each
    // array are needed: without them the preprocessor would split the macro's arguments at the
    // commas inside the angle brackets and braces.
    EXPECT_EQ((std::array<int, 6>{t.year, t.month, t.day, t.hour, t.minute, t.second}),
              (std::array<int, 6>{e.time.year, e.time.month, e.time.day, e.time.hour,
                                  e.time.minute, e.time.second}))
        << e.line;
}

TEST(ListParse, ServersLines) {
    // A date with a year but no clock expects midnight. 5368709120 is 5 GiB, so the size must not
    // pass through 32 bits. In the DOS rows the two-digit year 98 means 1998 and 26 means 2026,
    // and on the 12-hour clock 12:05AM is 00:05 while 12:30PM stays 12:30.
    const Expected cases[] = {
        // vsftpd (hide_ids), recent and old
        {"drwxr-xr-x    2 ftp      ftp          4096 Mar 14 09:05 photos",
         "photos", EntryKind::Folder, 4096, {2026, 3, 14, 9, 5, 0}},
        {"-rw-r--r--    1 ftp      ftp        123456 Jul 07  2019 old report.pdf",
         "old report.pdf", EntryKind::File, 123456, {2019, 7, 7, 0, 0, 0}},
        // ProFTPD
        {"-rw-r--r--   1 ftpuser  ftpgroup  5368709120 Dec 31 23:59 big.iso",
         "big.iso", EntryKind::File, 5368709120ull, {2025, 12, 31, 23, 59, 0}},
        // Pure-FTPd, numeric ids
        {"-rw-r--r--    1 1000       1000              6 Jan  2 13:45 a.txt",
         "a.txt", EntryKind::File, 6, {2026, 1, 2, 13, 45, 0}},
        // busybox ftpd
        {"-rw-r--r--    1 0        0              42 Mar 16 08:00 tomorrow.txt",
         "tomorrow.txt", EntryKind::File, 42, {2026, 3, 16, 8, 0, 0}},
        // more than a day ahead: last year
        {"-rw-r--r--    1 0        0              42 Mar 17 08:00 next-week.txt",
         "next-week.txt", EntryKind::File, 42, {2025, 3, 17, 8, 0, 0}},
        // FileZilla-style, no group column
        {"-rw-r--r-- 1 ftp            4 Feb 29 2024 leap.bin",
         "leap.bin", EntryKind::File, 4, {2024, 2, 29, 0, 0, 0}},
        // a minute below ten written with one digit
        {"drwxrwxr-x   1 500     244         660 Jan  1 00:0 bin",
         "bin", EntryKind::Folder, 660, {2026, 1, 1, 0, 0, 0}},
        {"-rw-r--r--    1 ftp      ftp           12 Mar 14 09:5 shortminute",
         "shortminute", EntryKind::File, 12, {2026, 3, 14, 9, 5, 0}},
        // the link count run into the owner: the size is the number before the date
        {"-rw-r--r--   1ftp       nogroup    126552 Jan 22  2001 zxJDBC-1.2.4.zip",
         "zxJDBC-1.2.4.zip", EntryKind::File, 126552, {2001, 1, 22, 0, 0, 0}},
        // symbolic link: the part before " -> ", a plain file of no known size
        // (11 is the length of the target's name, not of what a fetch gives)
        {"lrwxrwxrwx    1 0        0              11 Mar 01 12:00 latest -> a/b/c.jpg",
         "latest", EntryKind::File, 0, {2026, 3, 1, 12, 0, 0}},
        // names with spaces kept whole, inner and leading runs included
        {"-rw-r--r--    1 ftp      ftp             1 Mar 01 12:00 two  spaces here",
         "two  spaces here", EntryKind::File, 1, {2026, 3, 1, 12, 0, 0}},
        {"-rw-r--r--    1 ftp      ftp             1 Mar 01 12:00  leading",
         " leading", EntryKind::File, 1, {2026, 3, 1, 12, 0, 0}},
        // an ACL mark after the permissions, non-ASCII bytes in the name
        {"-rw-r--r--+   1 ftp      ftp             9 Mar 01 12:00 \xc3\xa9t\xc3\xa9.jpg",
         "\xc3\xa9t\xc3\xa9.jpg", EntryKind::File, 9, {2026, 3, 1, 12, 0, 0}},
        // a server that lists through `ls --time-style=long-iso`
        {"-rw-r--r--   1 user group  1234 2024-05-23 10:20 long iso.jpg",
         "long iso.jpg", EntryKind::File, 1234, {2024, 5, 23, 10, 20, 0}},
        {"drwxr-xr-x 2 0 0 4096 2011-12-01 00:00 scans",
         "scans", EntryKind::Folder, 4096, {2011, 12, 1, 0, 0, 0}},
        // DOS / IIS forms, 2- and 4-digit years, 12- and 24-hour clocks
        {"12-22-26  03:15PM       <DIR>          Scans", "Scans", EntryKind::Folder, 0,
         {2026, 12, 22, 15, 15, 0}},
        {"01-05-2009  12:05AM               1234 report 2009.pdf", "report 2009.pdf",
         EntryKind::File, 1234, {2009, 1, 5, 0, 5, 0}},
        {"07-04-98  12:30PM                 17 y2k.txt", "y2k.txt", EntryKind::File, 17,
         {1998, 7, 4, 12, 30, 0}},
        {"03-01-2024  18:07                   5 late.txt", "late.txt", EntryKind::File, 5,
         {2024, 3, 1, 18, 7, 0}},
    };
    for (const Expected& e : cases) {
        // A new entry for each row, so a field left over from the line before cannot satisfy a
        // check.
        ListEntry entry;
        // The order in which the arguments are evaluated does not matter: `entry` is passed by
        // reference, and the parser has filled it before the helper's body reads it.
        ExpectEntry(e, ftp::ParseListLine(e.line, kNow, &entry), entry);
    }
}

// How much of the time a line shows: an `ls` date with a year only its
// day, one with a time (and a DOS line) its minute, MLSD all of it.
TEST(ListParse, HowMuchOfTheTimeALineShows) {
    using ftp::TimePrecision;
    // `mlsd` picks the parser for the row. The fraction in "20240305060708.123" does not raise the
    // precision above Second, and a clock in an `ls` or DOS line gives Minute whatever the form of
    // its date.
    const struct {
        const char* line;
        bool mlsd;
        TimePrecision precision;
    } cases[] = {
        {"-rw-r--r--    1 ftp      ftp          4096 Mar 14 09:05 recent.jpg", false,
         TimePrecision::Minute},
        {"-rw-r--r--    1 ftp      ftp        123456 Jul 07  2019 old.pdf", false,
         TimePrecision::Day},
        {"-rw-r--r--   1 user group  1234 2024-05-23 10:20 long iso.jpg", false,
         TimePrecision::Minute},
        {"01-05-2009  12:05AM               1234 report.pdf", false, TimePrecision::Minute},
        {"type=file;size=3;modify=20240305060708; exact.jpg", true, TimePrecision::Second},
        {"type=file;size=3;modify=20240305060708.123; fraction.jpg", true,
         TimePrecision::Second},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ListEntry entry;
        // Unlike in ExpectEntry, this ASSERT stands in the test body, so the first line that fails
        // to parse ends the whole test.
        ASSERT_TRUE(c.mlsd ? ftp::ParseMlsdLine(c.line, &entry)
                           : ftp::ParseListLine(c.line, kNow, &entry));
        EXPECT_EQ(entry.precision, c.precision);
    }
}

TEST(ListParse, SkippedLines) {
    // A refusal covers both lines that are no entry to fetch ("total", "." and "..", devices,
    // pipes, sockets) and lines that are damaged. A name with a slash is refused too, so an entry
    // stays inside the listed folder. The numbers must fit: 99999999999999999999 is beyond 64
    // bits, Feb 30 does not exist even in a leap year, and the year 1200 lies before 1601, where
    // FILETIME starts.
    const char* lines[] = {
        "",
        "total 24",
        "drwxr-xr-x    2 ftp      ftp          4096 Mar 14 09:05 .",
        "drwxr-xr-x    2 ftp      ftp          4096 Mar 14 09:05 ..",
        "crw-rw-rw-    1 0        0          1,   3 Mar 14 09:05 null",
        "brw-rw----    1 0        6          8,   0 Mar 14 09:05 sda",
        "prw-r--r--    1 0        0             0 Mar 14 09:05 fifo",
        "srwxr-xr-x    1 0        0             0 Mar 14 09:05 socket",
        "-rw-r--r--    1 ftp      ftp           12 Mar 14 09:05 a/b",
        "-rw-r--r--    1 ftp      ftp           12 Mar 14 09:05",
        "-rw-r--r--    1 ftp      ftp         12x Mar 14 09:05 badsize",
        "-rw-r--r--    1 ftp      ftp   99999999999999999999 Mar 14 09:05 hugesize",
        "-rw-r--r--    1 ftp      ftp           12 Foo 14 09:05 badmonth",
        "-rw-r--r--    1 ftp      ftp           12 Mar 32 09:05 badday",
        "-rw-r--r--    1 ftp      ftp           12 Feb 30  2024 nofeb30",
        "-rw-r--r--    1 ftp      ftp           12 Mar 14 24:00 badhour",
        "-rw-r--r--    1 ftp      ftp           12 Mar 14 09:555 longminute",
        "-rw-r--r--    1 ftp      ftp           12 Mar 14 123 shortyear",
        "-rw-r--r--    1 ftp      ftp           12 Mar 14  1200 beforefiletime",
        "-rw-r--r--    1 ftp      ftp           12 2024-13-01 10:20 badisomonth",
        "-rw-r--r--    1 ftp      ftp           12 2024-05-23 25:20 badisohour",
        "-rw-r--r--    1 ftp      ftp           12 2024-05-23 10:20",
        "13-22-26  03:15PM       <DIR>          badmonth",
        "12-22-26  13:15PM       <DIR>          badclock",
        "12-22-26  03:15PM       -12            badsize",
        "12-22-26  03:15PM       <DIR>",
        "garbage that is not a listing at all",
    };
    for (const char* line : lines) {
        // Only the result is checked. What a refused line leaves in `entry` is not part of the
        // contract tested here.
        ListEntry entry;
        EXPECT_FALSE(ftp::ParseListLine(line, kNow, &entry)) << line;
    }
}

// The folder's own entries in an `ls -la` listing, as STAT with a path gives it.
TEST(ListParse, OverlongLinesDoNotCrash) {
    // 70000 is past 65535, so a length kept in 16 bits would show up here as 4464.
    std::string name(70000, 'n');
    ListEntry entry;
    ASSERT_TRUE(ftp::ParseListLine("-rw-r--r-- 1 a b 1 Mar 01 12:00 " + name, kNow, &entry));
    EXPECT_EQ(entry.name.size(), name.size());  // cut nowhere; the caller refuses it
    // The two extremes of splitting a line into columns: one without a single field, and one that
    // is a single field of digits far too long for a number.
    EXPECT_FALSE(ftp::ParseListLine(std::string(100000, ' '), kNow, &entry));
    EXPECT_FALSE(ftp::ParseListLine(std::string(100000, '9'), kNow, &entry));
}

TEST(MlsdParse, ServersLines) {
    // The first space ends the facts and the rest is the name as it stands. So "a;b c.txt" keeps
    // its semicolon and space, and the second space after "size=0" belongs to the name " spaced".
    // Fact names and values match in either case, fractions of a second are dropped, and second 60
    // is accepted. A link keeps the size its fact gives, 9 here, whereas a link in an `ls` listing
    // gets 0.
    const Expected cases[] = {
        // pyftpdlib
        {"type=file;size=1024;modify=20240229235959;perm=r;unique=803g1e; leap.jpg",
         "leap.jpg", EntryKind::File, 1024, {2024, 2, 29, 23, 59, 59}},
        {"type=dir;size=4096;modify=20200101000000;perm=el; My Folder", "My Folder",
         EntryKind::Folder, 4096, {2020, 1, 1, 0, 0, 0}},
        // ProFTPD, fractional seconds and a link
        {"modify=20230704101112.123;perm=adfr;size=7;type=file;UNIX.mode=0644; a;b c.txt",
         "a;b c.txt", EntryKind::File, 7, {2023, 7, 4, 10, 11, 12}},
        {"modify=20230704101112;perm=adfr;size=9;type=OS.unix=symlink;UNIX.mode=0777; link",
         "link", EntryKind::File, 9, {2023, 7, 4, 10, 11, 12}},
        // Pure-FTPd, upper-case facts and a link with its target
        {"Type=File;Size=3;Modify=19991231235960; last second", "last second",
         EntryKind::File, 3, {1999, 12, 31, 23, 59, 60}},
        {"type=OS.unix=slink:/srv/target;size=6;modify=20210101010101; to-target", "to-target",
         EntryKind::File, 6, {2021, 1, 1, 1, 1, 1}},
        // no trailing semicolon (vsftpd-like MLST style of some servers)
        {"type=file;modify=20210101010101;size=0  spaced", " spaced", EntryKind::File, 0,
         {2021, 1, 1, 1, 1, 1}},
    };
    for (const Expected& e : cases) {
        ListEntry entry;
        ExpectEntry(e, ftp::ParseMlsdLine(e.line, &entry), entry);
    }
}

TEST(MlsdParse, SkippedLines) {
    // cdir and pdir are the listed folder itself and its parent. One bad fact refuses the whole
    // line: 18446744073709551616 is 2^64, one more than fits, "2020010100000" has 13 digits
    // instead of 14, and "garbage" has no "=". A missing type refuses it as well, and so does a
    // line that stops after its facts, since it names nothing.
    const char* lines[] = {
        "type=cdir;modify=20200101000000; /pub",
        "type=pdir;modify=20200101000000; ..",
        "type=OS.unix=chr-1/3;modify=20200101000000; null",
        "type=file;size=12x;modify=20200101000000; badsize",
        "type=file;size=18446744073709551616;modify=20200101000000; hugesize",
        "type=file;size=1;modify=2020010100000; shortdate",
        "type=file;size=1;modify=20201301000000; badmonth",
        "type=file;size=1;modify=20200101240000; badhour",
        "type=file;size=1;modify=20200101000000.x; badfraction",
        "size=1;modify=20200101000000; notype",
        "type=file;size=1;modify=20200101000000;",
        "type=file;size=1; a/b",
        "type=file;size=1; .",
        "type=file;garbage; name",
        "no facts at all",
        "",
    };
    for (const char* line : lines) {
        ListEntry entry;
        EXPECT_FALSE(ftp::ParseMlsdLine(line, &entry)) << line;
    }
    // A type and a name are enough. A missing modify fact only leaves hasTime false, while a
    // malformed one, as in the rows above, refuses the line.
    ListEntry entry;
    EXPECT_TRUE(ftp::ParseMlsdLine("type=file; untimed", &entry));
    EXPECT_FALSE(entry.hasTime);
}

// The character after the three digits decides `last`: a space or the end of the line makes it
// true, a hyphen means that more lines follow. That is why a bare "230" is a complete reply.
TEST(ReplyParse, Lines) {
    ftp::ReplyLine reply;
    ASSERT_TRUE(ftp::ParseReplyLine("220 ready", &reply));
    EXPECT_EQ(reply.code, 220);
    EXPECT_TRUE(reply.last);
    ASSERT_TRUE(ftp::ParseReplyLine("211-Features:", &reply));
    EXPECT_FALSE(reply.last);
    ASSERT_TRUE(ftp::ParseReplyLine("230", &reply));
    EXPECT_TRUE(reply.last);
    // Each text breaks one rule: too short, a letter among the digits, neither space nor hyphen
    // after the code, a first digit of 0 or 6, and a space before the code.
    for (const char* bad : {"", "22", "2x0 ok", "220x", "020 zero", "620 six", " 220 ok"})
        EXPECT_FALSE(ftp::ParseReplyLine(bad, &reply)) << bad;
    // A multi-line reply closes only on its own opening code at the very start of a line with a
    // space after it. Another code, a hyphen or an indent leaves it open, so text inside the reply
    // that happens to hold "211" does not cut it short.
    EXPECT_TRUE(ftp::EndsMultiLineReply("211 End", 211));
    EXPECT_FALSE(ftp::EndsMultiLineReply("211-more", 211));
    EXPECT_FALSE(ftp::EndsMultiLineReply("212 End", 211));
    EXPECT_FALSE(ftp::EndsMultiLineReply(" 211 End", 211));
}

// 0 can stand for "refused" because port 0 is no valid answer: both passive parsers must turn it
// down, and each table has a row for that.
struct PortCase {
    const char* text;
    int port;  // 0: refused
};

// Runs one of the passive-reply parsers over `cases`.
void ExpectPorts(bool (*parse)(std::string_view, std::uint16_t*),
                 const std::vector<PortCase>& cases) {
    for (const PortCase& c : cases) {
        std::uint16_t port = 0;
        // One comparison tests both directions: a row with a port must parse, and a row with 0
        // must not.
        EXPECT_EQ(parse(c.text, &port), c.port != 0) << c.text;
        // After an expected refusal the port is not looked at, so these tests promise nothing
        // about its value then.
        if (c.port != 0) {
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}

TEST(PassiveParse, Epsv) {
    // The port stands in brackets after three delimiters and before a fourth. The delimiter need
    // not be "|", as the "!" row shows. The two fields before the port must be empty, so (|1|2|3|)
    // is refused, and so is a reply without its brackets or its closing one. 65536 must be
    // refused, not wrapped to 0 in 16 bits.
    ExpectPorts(ftp::ParseEpsvReply, {
        {"229 Entering Extended Passive Mode (|||6446|)", 6446},
        {"229 Entering Extended Passive Mode (!!!65535!)", 65535},
        {"229 ok (|||1|) trailing", 1},
        {"229 Entering Extended Passive Mode (|||0|)", 0},
        {"229 Entering Extended Passive Mode (|||65536|)", 0},
        {"229 Entering Extended Passive Mode (|||99999999999999999999|)", 0},
        {"229 Entering Extended Passive Mode (|||-5|)", 0},
        {"229 Entering Extended Passive Mode (|||12a|)", 0},
        {"229 Entering Extended Passive Mode (|1|2|3|)", 0},
        {"229 Entering Extended Passive Mode (|||6446)", 0},
        {"229 Entering Extended Passive Mode |||6446|", 0},
        {"229 (||||)", 0},
        {"229 (", 0},
    });
}

TEST(PassiveParse, Pasv) {
    // The last two of the six numbers make the port, high byte first: 4,1 is 4 * 256 + 1 = 1025
    // and 0,21 is 21. The "2" in "v2 ready" must not be taken for the start of the address. Each
    // number has to fit a byte: 256,1 would make 65537, which 16 bits would turn into port 1.
    ExpectPorts(ftp::ParsePasvReply, {
        {"227 Entering Passive Mode (127,0,0,1,195,149)", 195 * 256 + 149},
        {"227 Entering Passive Mode 10,0,0,7,4,1", 1025},  // no brackets; address ignored
        {"227 =192,168,1,2,0,21", 21},
        {"227 Mode v2 ready (8,8,8,8,255,255).", 65535},
        {"227 Entering Passive Mode (127,0,0,1,256,1)", 0},
        {"227 Entering Passive Mode (127,0,0,1,0,0)", 0},
        {"227 Entering Passive Mode (127,0,0,1,1,99999999999999999999)", 0},
        {"227 Entering Passive Mode (127,0,0,1,4)", 0},
        {"227 Entering Passive Mode", 0},
    });
}

TEST(FeatureParse, Offers) {
    // An MLST line is enough to set `mlsd`, and so is a line naming mlsd itself, in either case.
    // Lines may end in LF or CRLF.
    ftp::Features f = ftp::ParseFeatures(
        "211-Features:\n MDTM\n MLST type*;size*;modify*;\n SIZE\n UTF8\n211 End");
    EXPECT_TRUE(f.mlsd);
    EXPECT_TRUE(f.utf8);
    f = ftp::ParseFeatures("211-Features:\r\n EPSV\r\n mlsd\r\n211 End\r\n");
    EXPECT_TRUE(f.mlsd);
    EXPECT_FALSE(f.utf8);
    // Only indented lines are features: "UTF8" in the closing text is not one.
    f = ftp::ParseFeatures("211-Extensions: MLSD\n SIZE\n211 UTF8");
    EXPECT_FALSE(f.mlsd);
    EXPECT_FALSE(f.utf8);
}

TEST(FeatureParse, RestartSizeAndTime) {
    // Features match as whole words: "RESTSTREAM" is not REST STREAM and "MDTMX" is not MDTM. The
    // row with REST and SIZE shows that a REST without its argument does not spoil the other
    // features.
    struct {
        const char* text;
        bool restStream, size, mdtm;
    } cases[] = {
        // vsftpd
        {"211-Features:\r\n EPRT\r\n EPSV\r\n MDTM\r\n PASV\r\n REST STREAM\r\n SIZE\r\n"
         " TVFS\r\n211 End\r\n", true, true, true},
        // pyftpdlib, lower case
        {"211-Features supported:\n mdtm\n rest stream\n size\n211 End FEAT.\n", true, true, true},
        // REST without STREAM promises no restart in stream mode
        {"211-Features:\n REST\n SIZE\n211 End\n", false, true, false},
        {"211-Features:\n REST BLOCK\n211 End\n", false, false, false},
        {"211-Features:\n RESTSTREAM\n MDTMX\n211 End\n", false, false, false},
        // only indented lines count
        {"211-REST STREAM\n211 SIZE MDTM\n", false, false, false},
    };
    for (const auto& c : cases) {
        ftp::Features f = ftp::ParseFeatures(c.text);
        EXPECT_EQ(f.restStream, c.restStream) << c.text;
        EXPECT_EQ(f.size, c.size) << c.text;
        EXPECT_EQ(f.mdtm, c.mdtm) << c.text;
    }
}

TEST(FeatureParse, Hashes) {
    // The star marks the algorithm the server has selected. It is stripped and the name put in
    // upper case, so "sha-1*" becomes "SHA-1" both in the list and in hashCurrent. Commands with
    // an X go to a list of their own, where the unknown XFOO is left out, and the bare "MD5" line
    // reaches neither list.
    ftp::Features f = ftp::ParseFeatures(
        "211-Features:\r\n HASH CRC32;MD5;sha-1*;SHA-256;\r\n XCRC\r\n XSHA1\r\n XFOO\r\n"
        " MD5\r\n211 End\r\n");
    EXPECT_EQ(f.hashes, "CRC32;MD5;SHA-1;SHA-256;");
    EXPECT_EQ(f.hashCurrent, "SHA-1");
    EXPECT_EQ(f.xHashes, "XCRC;XSHA1;");
    EXPECT_EQ(ftp::StrongestHash(f.hashes), "SHA-256");
    // Unknown names are passed over, not refused: CRC32 wins beside FOO-9, and a list of nothing
    // but unknown names gives an empty string.
    EXPECT_EQ(ftp::StrongestHash("CRC32;FOO-9;"), "CRC32");
    EXPECT_EQ(ftp::StrongestHash("FOO-9;"), "");
    EXPECT_EQ(ftp::ParseFeatures("211-Features:\r\n SIZE\r\n211 End\r\n").hashes, "");
}

TEST(FactReplies, Hashes) {
    // Lower case on purpose: the first row's reply has the same digest in upper case, so comparing
    // with this text proves that the parser lowers it.
    const std::string sha1 = "23571256c372a55610c08f5faf1365e187ea666b";
    // HASH's reply names its algorithm and the byte range it covers. The reply to a command of one
    // algorithm has just the digest, so `from` and `to` mean nothing in those rows.
    struct Case {
        const char* text;
        bool byHash;  // HASH's reply, else that of a command of one algorithm
        const char* algorithm;
        bool parses;
        std::string hex;
        std::uint64_t from, to;
    };
    // The algorithm in HASH's reply must be the one asked for, and the digest must have that
    // algorithm's length, 40 digits for SHA-1. Only CRC32 may be shorter, as a number printed
    // without its leading zeros: "7293C" is filled up to "0007293c", while eight digits for MD5
    // are refused. The range needs its hyphen, so "010" fails. Codes 213 and 250 are taken, 200 is
    // not.
    const Case cases[] = {
        {"213-Computing SHA-1 digest\n213 SHA-1 0-100000 23571256C372A55610C08F5FAF1365E187EA666B "
         "/a b.bin\n",
         true, "SHA-1", true, sha1, 0, 100000},
        {"213 SHA-1 50-100 23571256c372a55610c08f5faf1365e187ea666b a\n", true, "SHA-1", true, sha1,
         50, 100},
        {"213 MD5 0-10 23571256c372a55610c08f5faf1365e187ea666b a\n", true, "SHA-1", false, "", 0, 0},
        {"213 SHA-1 0-10 2357 a\n", true, "SHA-1", false, "", 0, 0},
        {"213 SHA-1 0-10 zz571256c372a55610c08f5faf1365e187ea666b a\n", true, "SHA-1", false, "", 0,
         0},
        {"213 SHA-1 010 23571256c372a55610c08f5faf1365e187ea666b a\n", true, "SHA-1", false, "", 0,
         0},
        {"250-Computing CRC32 digest\n250 55C7293C\n", false, "CRC32", true, "55c7293c", 0, 0},
        {"250 7293C\n", false, "CRC32", true, "0007293c", 0, 0},
        {"213 6b30b50258387766ac0b0c2e8dcc9b23\n", false, "MD5", true,
         "6b30b50258387766ac0b0c2e8dcc9b23", 0, 0},
        {"250 6B30B502\n", false, "MD5", false, "", 0, 0},
        {"200 6b30b50258387766ac0b0c2e8dcc9b23\n", false, "MD5", false, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ftp::ToldHash told;
        const bool parsed = c.byHash ? ftp::ParseHashReply(c.text, c.algorithm, &told)
                                     : ftp::ParseOneHashReply(c.text, c.algorithm, &told);
        EXPECT_EQ(parsed, c.parses);
        // A refused reply has nothing more to compare; if the refusal was unexpected, the check
        // above has already reported it.
        if (!parsed) continue;
        EXPECT_EQ(told.hex, c.hex);
        // `whole` tells the two kinds of reply apart. HASH's reply leaves it false even for
        // 0-100000, since the parser is not given the file's size and cannot know whether that
        // range covers it.
        EXPECT_EQ(told.whole, !c.byHash);
        if (c.byHash) {
            EXPECT_EQ(told.from, c.from);
            EXPECT_EQ(told.to, c.to);
        }
    }
    // The command name matches in either case, and plain XSHA means SHA-1. An unknown command
    // gives null, so the result must be tested before it is used as text.
    EXPECT_STREQ(ftp::HashOfCommand("xsha"), "SHA-1");
    EXPECT_EQ(ftp::HashOfCommand("XSHA384"), nullptr);
}

TEST(FactReplies, Size) {
    // One line, code 213, one number, and nothing after it but blanks or the line end.
    // 18446744073709551615 is the largest 64-bit value; one more must be refused, not wrapped to
    // 0. "2130 12" shows that the code must end after three digits, and the last two rows that a
    // reply of several lines is no answer, even when each line has a number.
    struct {
        const char* text;
        bool parsed;
        std::uint64_t size;
    } cases[] = {
        {"213 16777216\r\n", true, 16777216},
        {"213 0", true, 0},
        {"213 5368709120 \n", true, 5368709120ull},
        {"213 18446744073709551615\n", true, UINT64_MAX},
        {"213 18446744073709551616\n", false, 0},
        {"213 -1\n", false, 0},
        {"213 12ab\n", false, 0},
        {"213 \n", false, 0},
        {"213\n", false, 0},
        {"550 /a.bin: not a plain file.\n", false, 0},
        {"2130 12\n", false, 0},
        {"213-12\n213 End\n", false, 0},
        {"213 12\n213 13\n", false, 0},
    };
    for (const auto& c : cases) {
        // No row expects 7, so a parser that returned true without writing the size would be
        // caught, even in the row for an empty file.
        std::uint64_t size = 7;
        EXPECT_EQ(ftp::ParseSizeReply(c.text, &size), c.parsed) << c.text;
        if (c.parsed) {
            EXPECT_EQ(size, c.size) << c.text;
        }
    }
}

TEST(FactReplies, ModificationTime) {
    // The time is exactly 14 digits, optionally followed by a dot and at least one digit, and that
    // fraction is dropped. The year 19124 makes 15 digits and is refused, not cut to 14. The
    // fields must also form a real date: 2023 has no Feb 29, and hour 24 does not exist.
    struct {
        const char* text;
        bool parsed;
        CivilTime time;
    } cases[] = {
        {"213 20240229235959\r\n", true, {2024, 2, 29, 23, 59, 59}},
        {"213 19700101000000.123\n", true, {1970, 1, 1, 0, 0, 0}},
        {"213 20161231235960\n", true, {2016, 12, 31, 23, 59, 60}},  // a leap second
        {"213 20230229120000\n", false, {}},                         // no such day
        {"213 20240101246000\n", false, {}},
        {"213 2024010112000\n", false, {}},   // 13 digits
        {"213 191240101120000\n", false, {}}, // the year 19124 of old servers' "19"+(year-1900)
        {"213 20240101120000.\n", false, {}},
        {"213 20240101120000.5x\n", false, {}},
        {"213 16000101000000\n", false, {}},  // before FILETIME's epoch
        {"550 Can't determine file's last modification time.\n", false, {}},
    };
    for (const auto& c : cases) {
        CivilTime t;
        bool parsed = ftp::ParseMdtmReply(c.text, &t);
        EXPECT_EQ(parsed, c.parsed) << c.text;
        // Fields are compared only when a time was both expected and given; a row accepted by
        // mistake is reported once and not compared with its empty time as well.
        if (parsed && c.parsed) {
            EXPECT_EQ((std::array<int, 6>{t.year, t.month, t.day, t.hour, t.minute, t.second}),
                      (std::array<int, 6>{c.time.year, c.time.month, c.time.day, c.time.hour,
                                          c.time.minute, c.time.second}))
                << c.text;
        }
    }
}

TEST(HostText, Forms) {
    // Without a port the result is 21. More than one colon outside brackets means a bare IPv6
    // address, so "fe80::1:21" is a name as a whole and its "21" is no port; giving such an
    // address a port takes brackets. After the closing bracket only the end or a colon with a port
    // may follow. A colon with nothing behind it is refused, not read as the default.
    struct {
        const char* text;
        const char* name;  // null: refused
        int port;
    } cases[] = {
        {"ftp.example", "ftp.example", 21},
        {"ftp.example:2121", "ftp.example", 2121},
        {"127.0.0.1:65535", "127.0.0.1", 65535},
        {"[::1]:2121", "::1", 2121},
        {"[::1]", "::1", 21},
        {"::1", "::1", 21},
        {"fe80::1:21", "fe80::1:21", 21},
        {"", nullptr, 0},
        {":21", nullptr, 0},
        {"host:", nullptr, 0},
        {"host:0", nullptr, 0},
        {"host:65536", nullptr, 0},
        {"host:21x", nullptr, 0},
        {"host:-1", nullptr, 0},
        {"host:99999999999999999999999", nullptr, 0},
        {"[::1", nullptr, 0},
        {"[::1]2121", nullptr, 0},
        {"[::1]:", nullptr, 0},
        {"[]:21", nullptr, 0},
    };
    for (const auto& c : cases) {
        std::string name;
        std::uint16_t port = 0;
        bool parsed = ftp::ParseHostText(c.text, &name, &port);
        EXPECT_EQ(parsed, c.name != nullptr) << c.text;
        // Testing c.name here is more than tidiness: if a row meant to be refused were accepted,
        // comparing a std::string with a null pointer would be undefined behaviour and could end
        // the run instead of reporting the row.
        if (parsed && c.name) {
            EXPECT_EQ(name, c.name) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}

TEST(HostText, Accounts) {
    struct Case {
        const char* text;
        const char* user;  // null: refused
        const char* name;
        std::uint16_t port;
    };
    const Case cases[] = {
        {"alice@127.0.0.1", "alice", "127.0.0.1", 21},
        {"alice@127.0.0.1:2121", "alice", "127.0.0.1", 2121},
        {"alice@[::1]:21", "alice", "::1", 21},
        {"me@example.test@host", "me@example.test", "host", 21},
        {"host:2121", "", "host", 2121},
        {"@host", nullptr, nullptr, 0},
        {"alice@", nullptr, nullptr, 0},
        {"alice@host@", nullptr, nullptr, 0},
        {"alice@:21", nullptr, nullptr, 0},
        {"al:ice@host", nullptr, nullptr, 0},
        {"al/ice@host", nullptr, nullptr, 0},
        {"al\rice@host", nullptr, nullptr, 0},
        {"[::1@]:21", nullptr, nullptr, 0},
        {"alice@host:99999", nullptr, nullptr, 0},
    };
    for (const auto& c : cases) {
        std::string user, name;
        std::uint16_t port = 0;
        bool parsed = ftp::ParseAccountHostText(c.text, &user, &name, &port);
        EXPECT_EQ(parsed, c.user != nullptr) << c.text;
        // As in the test above, the null check keeps a wrongly accepted row from being compared
        // with null pointers.
        if (parsed && c.user) {
            EXPECT_EQ(user, c.user) << c.text;
            EXPECT_EQ(name, c.name) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}

TEST(ListingFolder, Patterns) {
    EXPECT_EQ(ftp::ListingFolder("/*"), "/");
    EXPECT_EQ(ftp::ListingFolder("/pub/my photos/*"), "/pub/my photos");
    EXPECT_EQ(ftp::ListingFolder("*"), "");
    EXPECT_EQ(ftp::ListingFolder("/pub"), "/pub");
}

TEST(CivilTicks, KnownInstantsAndRanges) {
    std::uint64_t ticks = 0;
    // Ticks are FILETIME's: steps of 100 nanoseconds since the start of 1601. That gives two fixed
    // points, the Unix epoch here and zero below.
    ASSERT_TRUE(ftp::TicksFromCivil({1970, 1, 1, 0, 0, 0}, &ticks));
    EXPECT_EQ(ticks, kUnixEpochTicks);
    ASSERT_TRUE(ftp::TicksFromCivil({1601, 1, 1, 0, 0, 0}, &ticks));
    EXPECT_EQ(ticks, 0u);
    // 1709210096 is 1709164800, the start of 2024-02-29 in Unix seconds, plus 45296 for 12:34:56.
    ASSERT_TRUE(ftp::TicksFromCivil({2024, 2, 29, 12, 34, 56}, &ticks));
    EXPECT_EQ(ticks, TicksFromUnix(1709210096));
    // One day before the zero point. The ticks are unsigned, so this has to be refused; a negative
    // count would wrap to a huge one.
    EXPECT_FALSE(ftp::TicksFromCivil({1600, 12, 31, 0, 0, 0}, &ticks));
    EXPECT_FALSE(ftp::TicksFromCivil({2023, 2, 29, 0, 0, 0}, &ticks));
    // The century rule: 2100 divides by 100 but not by 400 and has no Feb 29, while 2000 divides
    // by 400 and has one. Testing only for division by 4 would accept both.
    EXPECT_FALSE(ftp::TicksFromCivil({2100, 2, 29, 0, 0, 0}, &ticks));
    EXPECT_TRUE(ftp::TicksFromCivil({2000, 2, 29, 0, 0, 0}, &ticks));
}

}  // namespace
