// The FTP client that stands in for the Windows internet client outside
// Windows; platform/posix/internet.cpp adapts platform/internet.h to it.
//
// What it offers:
// - handles: opaque HINTERNET tokens for sessions, connections and listings,
//   refused once closed; closing one from any thread wakes every call blocked
//   on it or on a handle opened under it (handles.h);
// - connect: a connection that logs in, binary and passive (EPSV, PASV where
//   EPSV is refused), under the session's four time-outs (connection.h):
//   anonymously, or to the account "user@" names with the password of the
//   netrc file FTPMAN_NETRC names, else ~/.netrc (account.h);
// - TLS: explicit (AUTH TLS, PBSZ 0, PROT P) as FTPMAN_TLS asks, auto (for an
//   account only), required or off, never a password without it; the
//   certificate checked against the system's CA store or FTPMAN_CA_FILE and
//   against the host as given; every data connection resumes the control
//   connection's session (tls.h);
// - list: a folder's listing, MLSD where the server offers it, parsed line
//   by line as it arrives into compact entries that are handed out as find
//   records; at most one more entry than a walk accepts is read
//   (connection.h, listing.h); without MLSD, STAT with the folder's path
//   over the control connection (no data connection) once the server's
//   first STAT reply has shown the folder's "." and ".." as `ls -la` lists
//   them, else LIST;
// - fetch: a file's bytes handed to a sink as they arrive, from a byte
//   offset on where the server can restart there (REST STREAM) (connection.h);
// - query: what SIZE and MDTM say of a file now (connection.h);
// - the error numbers: each failure is one of the Windows internet client's
//   numbers (platform/internet.h), chosen where it is detected.
//
// What it needs: POSIX sockets, poll and eventfd; OpenSSL for the TLS; platform/sysutil/sysutil for
// the system calls it repeats; the portable parsers
// (platform/portable/ftp_parse.h) for everything a server sends; the seam's
// clock and text conversion for the find records.
#ifndef FTPMAN_PLATFORM_FTPCLIENT_CLIENT_H
#define FTPMAN_PLATFORM_FTPCLIENT_CLIENT_H

#include "platform/ftpclient/connection.h"
#include "platform/ftpclient/handles.h"
#include "platform/ftpclient/listing.h"
#include "platform/portable/ftp_parse.h"

#endif
