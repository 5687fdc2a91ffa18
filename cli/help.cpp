/*
 * Holds the whole help text as one constant string, with no logic of its own. It describes
 * behaviour that other code carries out, so a change there has to be made here by hand. The Report
 * section is tied closest to code: its keys and their order are those of ReportLine and
 * SummaryLine, its outcome words those of OutcomeWord, and its line for a refused folder that of
 * FolderNotListedLine. A const array at namespace scope is private to its file unless declared
 * extern before, so the header has to be included ahead of the definition.
 */
#include "cli/help.h"

namespace cli {

const char kHelpText[] = R"(Usage:
  ftpman get [OPTIONS] HOST DEST   copy the files of the FTP site HOST into the folder DEST
  ftpman watch [OPTIONS] HOST DEST copy each new file of HOST into DEST once, every --every
                                   seconds, until stopped
  ftpman ledger [--ledger FILE] [--forget PATTERN] DEST
                                   list the files the ledger of DEST records, or forget some
  ftpman open HOST                 open ftp://HOST/ in the system's file browser
  ftpman --help | --version

HOST is a name or address with an optional port: name, name:port, [v6-address]:port,
also written ftp://HOST/. An address with a folder, ftp://HOST/pub/scans/ (%XX
escapes decoded), copies that folder's tree, as --from does. A job logs in
anonymously, or to an account named before the host: user@name, user@name:port,
ftp://user@name:port/.

Accounts: the password comes from ~/.netrc (machine NAME login USER password
SECRET; "default" for any machine; values with spaces in double quotes), or from
the file FTPMAN_NETRC names. It is never taken from the command line. When no
file has one, it is asked for on the terminal, without echo; without a terminal
the job fails, saying that no password was found. An account's password only
ever travels over TLS: the job fails, with the reason, when the server does not
offer TLS or its certificate cannot be trusted. For a device that speaks only
plain FTP, say so for that host: --tls off on the command line, or "cleartext
yes" in its netrc machine entry (machine 192.0.2.7 login scan password SECRET
cleartext yes; never a default entry's); the password then goes in clear text,
and one warning line on stderr says so. FTPMAN_TLS=off alone never does it.

Options of get:
  --folders tree|month|day  tree (the default): mirror the remote tree below DEST,
                            its empty folders too; month, day: one folder per month
                            or day of the files' dates, and none for an empty folder
                              ftpman get --folders day ftp.example.test ~/scans
  --today                   with --folders tree: place the tree in a folder named after today
                              ftpman get --today 192.0.2.7:2121 ~/scans
  --types LIST              take only these types, a comma list of
                            bmp, png, jpg, jpeg, tif, tiff, pdf, xps
                              ftpman get --types png,pdf [2001:db8::7]:21 ~/scans
  --mask N                  take only the types of the raw mask N (decimal or 0x hex);
                            adds up with --types
                              ftpman get --mask 0x102 ftp.example.test ~/scans
  --overwrite ask|always|newer
                            ask (the default): ask before replacing an existing file;
                            always: replace without asking; newer: take only files newer
                            than the local copy, asking before each is replaced; a time
                            listed only to the minute or the day is no newer within it,
                            but a copy whose size is not the listed one is replaced
                              ftpman get --overwrite newer ftp.example.test ~/scans
  --connections N           use up to N connections, 1 to 8 (default 8), as many as
                            the work keeps busy; the extra ones fetch listings and
                            files ahead, and a file of 64 MiB or more in ranges, while
                            files are still placed, asked about and reported in order
                              ftpman get --connections 1 ftp.example.test ~/scans
  --tls auto|required|off   auto (the default): TLS (AUTH TLS, data connections
                            protected too) for an account, clear text for anonymous
                            jobs; required: TLS for every job; off: never TLS, for an
                            account too, its password in clear text (with a warning on
                            stderr). The server's certificate is checked against the
                            system's CA store and must name HOST
                              ftpman get --tls required ftp.example.test ~/scans
                              ftpman get scanner@192.0.2.7 ~/scans
                              ftpman get --tls off scan@192.0.2.7 ~/scans
  --tls-fingerprint SHA256:DIGEST
                            trust the one certificate of this SHA-256 fingerprint (64
                            hex digits, colons allowed, or 43 base64 characters),
                            whoever signed it and whatever it names, and no other: for
                            a device's self-signed certificate. A refused certificate's
                            message shows its fingerprint in this form
                              ftpman get --tls-fingerprint SHA256:+ZX79E2fl5//Rcifp+4jE1UDeb121vyqe4Fyb9MQS+Y \
                                nas@192.0.2.9 ~/nas
  --verify auto|required|off
                            auto (the default): where the server offers a hash
                            (HASH, else XSHA256, XSHA1, XMD5, XCRC), each file's is
                            asked and held against the copy's before it is placed; a
                            copy that differs is fetched once more, a second is not
                            placed; a file the server will not hash is checked by its
                            size. required: a file that cannot be verified so is not
                            placed, named. off: by the size alone
                              ftpman get --verify required ftp.example.test ~/scans
  --from FOLDER             copy the tree of FOLDER on the server (default: the root),
                            placed below DEST as the root's would be; if FOLDER itself
                            cannot be listed the job fails, naming it
                              ftpman get --from /pub/scans ftp.example.test ~/scans
                              ftpman get ftp://ftp.example.test/pub/scans/ ~/scans
  --include PATTERN, --exclude PATTERN
                            take or leave the paths below the start folder that
                            PATTERN matches; repeatable, tried in the order given, and
                            the first that matches decides (see Patterns)
                              ftpman get --exclude '*.tmp' --exclude 'cache/' HOST ~/scans
                              ftpman get --include '/2025/**' --types pdf HOST ~/scans
  --dry-run                 list and choose as the job would, then fetch nothing and
                            write nothing, not even DEST's folders: one line per file on
                            stdout, what would be fetched and where it would be placed,
                            or which file there would be replaced or asked about (with
                            --yes: replaced), then the tally; nothing is asked
                              ftpman get --dry-run --overwrite newer ftp.example.test ~/scans
  --report FILE             write to FILE one JSON line per listed file and a summary
                            line (see Report); - is stdout, and what would go there
                            goes to stderr instead; works with --dry-run too
                              ftpman get --report run.json --yes ftp.example.test ~/scans
                              ftpman get --dry-run --report - ftp.example.test ~/scans
  --strict                  a folder below the start that the server will not list
                            fails the job before any file is fetched; without it (the
                            default) such a folder is named on stderr ("could not list
                            FOLDER: REASON") and in the report, the rest is copied, and
                            the exit status is 3
                              ftpman get --strict ftp.example.test ~/scans
  --limit-rate RATE         take at most RATE bytes a second for the whole job, shared
                            by its connections; k is 1000, M 1000000
                              ftpman get --limit-rate 500k scanner@192.0.2.7 ~/scans
  --yes                     answer yes to every question about replacing a file
                              ftpman get --yes ftp.example.test ~/scans
  --quiet                   no progress; the closing line only when the exit status is not 0
                              ftpman get --quiet --yes ftp.example.test ~/scans
  -v, --trace               show every connection's conversation with the server on
                            stderr: each command sent and each reply line, after the
                            connection's number (1 the first, 2 and up the others; a
                            reconnect keeps its number) and the time, as
                            "[2 07:12:03.481] > RETR /a.pdf"; a password as PASS ****
                              ftpman get -v ftp.example.test ~/scans 2> trace.log
  --ledger FILE             keep a ledger in FILE (see Ledger): a file it records at
                            its listed size and time is not fetched again, wherever
                            its copy is now; watch keeps DEST/.ftpman/ledger unless told
                              ftpman get --ledger ~/scans.ledger ftp.example.test ~/scans
  --settle SECONDS          fetch a file only once its size and time stayed the same
                            across two listings SECONDS apart (the job lists, waits,
                            lists again), or once its time, listed to the second, is
                            that old; one still changing is waiting, fetched later
                            (default 0 for get, 10 for watch)
                              ftpman get --settle 5 ftp.example.test ~/scans
  --remove-source           delete each file on the server (DELE) once it is placed
                            and recorded, after the server's SIZE has confirmed the
                            size of the copy; never a file kept, refused, not placed
                            or not fetched, never a folder, never after a listing that
                            could not be read whole. A refusal is named and the file
                            stays. With --dry-run: what would be removed
                              ftpman get --remove-source --yes ftp.example.test ~/scans
  Without --types or --mask every file is taken. An option's value may also follow
  an "=" (--folders=day).

Options of watch: every option of get, and
  --every SECONDS           start a pass every SECONDS (default 30; the first at once);
                            a pass that runs longer is followed at once by the next
                              ftpman watch --every 60 ftp://scanner.example.test/scans/ ~/scans

Watch: each pass is a job of get with the options given; between passes no
connection is held open. Each pass prints one line on stdout, "pass N: P new
files placed, W waiting, F failed" (with --remove-source also how many were
removed, and not), and names every file that could not be fetched, placed or
removed on stderr as get does. A pass that fails (the server cannot be reached,
a listing fails) prints "pass N: failed, see above"; its reason is told once on
stderr, and again only when it changes, and the next pass tries again. Ctrl-C,
SIGTERM and SIGHUP end it: between passes at once, inside a pass as they cancel
get's job. With --dry-run it runs one pass.

Ledger: one JSON line per file placed, {"event":"placed","host":HOST,
"remote":REMOTE,"size":N,"time":LISTED-TIME,"local":LOCAL,"hash":null,
"algorithm":null,"at":WHEN}, and one per file removed with "event":"removed";
times in UTC as 2026-02-14T12:00:00Z. Each line is written whole and flushed to
the disk before the job goes on, so that after a kill or a power loss a record
is whole or absent; a torn last line is ignored, and its file fetched again. A
file recorded at the size and time listed now is not fetched again; one listed
with another size or time is a new version, fetched as --overwrite says. In
memory a ledger costs 16 to 32 bytes a record. ftpman ledger DEST lists
DEST/.ftpman/ledger (or --ledger FILE); --forget PATTERN (repeatable) drops the
records whose remote path PATTERN matches (* and ? also across /), by writing a
new file and renaming it over the old, so that those files are fetched again;
it is refused while a job writes to the ledger.
  ftpman ledger ~/scans
  ftpman ledger --forget '/scans/2025/*' ~/scans

Patterns: matched against a path below the start folder, folders joined by "/"
(2025/01/scan.pdf), case-sensitive. * and ? match within one name, ** across
folders (a/**/b matches a/b too). A pattern that starts with / is matched from
the start folder on; any other at any depth (*.tmp is every .tmp file). A pattern
that ends with / names folders, any other names files. A folder is walked unless
the first folder pattern that matches it is an --exclude: it is then never
listed. A file is taken when the first file pattern that matches it is an
--include; when none matches, it is taken unless some file pattern is an
--include. --types and --mask apply as well. Quote patterns from the shell.
  --exclude 'cache/'                      no folder named cache, at any depth
  --exclude '.*' --exclude '.*/'          no file or folder whose name begins with .
  --include '/2025/**' --include '*.pdf'  what is below /2025, and every PDF
  --exclude '/old/**' --include '*'       everything but what is below /old
  --include '/old/keep.pdf' --exclude '/old/**'
                                          of /old only keep.pdf (the first match wins)

Report: each line of --report FILE is one JSON object. First one per file of the
download list, in list order: {"type":"file","remote":REMOTE,"local":LOCAL,
"bytes":N,"outcome":WORD,"code":N,"reason":TEXT[,"verified":HOW]}, where WORD is copied,
not_fetched, not_placed, kept or not_reached (the job ended before the file's
turn), in a dry run would_fetch, would_replace or would_ask; code is the file's
result code and reason why it was not copied; a copied file's HOW is the
algorithm of the server's hash it matched (SHA-256, SHA-1, MD5, CRC32, ...) or
size-only. Before them, one line of the same form per folder the server would
not list, with "type":"folder", "bytes":0 and the outcome not_listed. Then one
summary:
{"type":"summary","result":N,"name":NAME,"cause":TEXT,"dry_run":true|false,
"files":N,"bytes":N,"verified":N,"counts":{WORD:N,...},"bytes_by_outcome":{WORD:N,...}}
(verified: the files copied whose hash matched). Text
is UTF-8 with control characters escaped; a byte of a name that is not UTF-8 is
written as \udc80 to \udcff (0xdc00 plus the byte).

Names: every name the server lists is taken, whatever it holds (commas, +, =, !,
[ ], a leading - or .); one that DEST's file system cannot hold (on Linux "/" or
NUL) is a file not placed, named with the reason.

Questions: "Replace FILE? [y]es, [n]o, [a]ll, none" is asked on the terminal;
without a terminal --overwrite newer replaces each file that is newer (as asked
for), and under ask the answer is no: a file already there is kept without
being fetched, and the closing line says how many were kept; so is every later
one once "none" was answered.

Output: while a job runs, a progress bar on stderr when stderr is a terminal:
the phase (connecting; listing, with the folders and files found so far;
fetching), files done of those listed, bytes done of those listed, the rate
over the last seconds and the time left, cut to the terminal's width.
Otherwise one line per notification on stdout (started, connected, progress N%,
finished, cancelled at N%, failed at N%). Each file that could not be fetched
("could not fetch REMOTE: REASON") or placed ("could not place LOCAL: REASON")
is reported on stderr. At the end one line on stdout: the result code, its name,
what it means (or why it came, when that is known) and how many of the listed
files were copied; files kept by the answer are told apart from those lost.
Names are shown with control characters escaped (\x1b, \u009b, \\); the files
on disk keep their exact names.

Signals: Ctrl-C, SIGTERM and SIGHUP cancel the job; a second one leaves at once.
Files are written out of sight on DEST's own disk and appear only when whole, so
a run that is stopped or killed leaves nothing visible in DEST (a hidden
.ftpman-* folder that a killed run may leave is removed by the next run).

Exit status: 0 result 0, and for watch stopped by Ctrl-C, SIGTERM or SIGHUP; 1
cancelled (get); 2 usage error (a malformed HOST or port too, found before DEST
is touched); 3 any error, or a file that could not be fetched, placed, removed
with --remove-source or recorded in the ledger, or a folder that could not be
listed, and for watch an error no later pass can mend (the ledger or DEST
cannot be written, no password for the account), while a pass that fails is
tried again; 130 left at once by a second Ctrl-C (the program ends by the
signal, which a shell shows as 128 + 2, as 143 for SIGTERM and 129 for SIGHUP).

Environment: FTPMAN_LIBRARY names the libftpman.so to load; FTPMAN_NETRC the
netrc file to read instead of ~/.netrc; FTPMAN_CA_FILE a CA bundle (PEM) to trust
instead of the system's store, for a private CA; FTPMAN_TLS auto, required or off
(--tls overrides it). The job is given these settings of its own; the library
reads the variables only for hosts that give it none.
)";

}  // namespace cli
