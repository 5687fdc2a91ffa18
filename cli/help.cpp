#include "cli/help.h"

namespace cli {

const char kHelpText[] = R"(Usage:
  ftpman get [OPTIONS] HOST DEST   copy the files of the FTP site HOST into the folder DEST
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
offer TLS or its certificate cannot be trusted.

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
                            jobs; required: TLS for every job; off: never TLS, and
                            so refused for an account. The server's certificate is
                            checked against the system's CA store and must name HOST
                              ftpman get --tls required ftp.example.test ~/scans
                              ftpman get scanner@192.0.2.7 ~/scans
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
                            placed below DEST as the root's would be; a folder that
                            cannot be listed fails the job, naming it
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
  Without --types or --mask every file is taken. An option's value may also follow
  an "=" (--folders=day).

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
size-only. Then one summary:
{"type":"summary","result":N,"name":NAME,"cause":TEXT,"dry_run":true|false,
"files":N,"bytes":N,"verified":N,"counts":{WORD:N,...},"bytes_by_outcome":{WORD:N,...}}
(verified: the files copied whose hash matched). Text
is UTF-8 with control characters escaped; a byte of a name that is not UTF-8 is
written as \udc80 to \udcff (0xdc00 plus the byte).

Names: every name the server lists is taken, whatever it holds (commas, +, =, !,
[ ], a leading - or .); one that DEST's file system cannot hold (on Linux "/" or
NUL) is a file not placed, named with the reason.

Questions: "Replace FILE? [y]es, [n]o, [a]ll, none" is asked on the terminal;
without a terminal the answer is no, and a file already there is kept without
being fetched; so is every later one once "none" was answered.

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

Exit status: 0 result 0; 1 cancelled; 2 usage error (a malformed HOST or port
too, found before DEST is touched); 3 any error, or a file that could not be
fetched or placed; 130 left at once by a second Ctrl-C (the program ends by the
signal, which a shell shows as 128 + 2, as 143 for SIGTERM and 129 for SIGHUP).

Environment: FTPMAN_LIBRARY names the libftpman.so to load; FTPMAN_NETRC the
netrc file to read instead of ~/.netrc; FTPMAN_CA_FILE a CA bundle (PEM) to trust
instead of the system's store, for a private CA; FTPMAN_TLS auto, required or off
(--tls overrides it). The job is given these settings of its own; the library
reads the variables only for hosts that give it none.
)";

}  // namespace cli
