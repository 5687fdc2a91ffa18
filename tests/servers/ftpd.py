#!/usr/bin/python3
"""A scriptable FTP server for the tests, on loopback.

Serves --root anonymously (read only) and prints "PORT <n>" once it listens.
--fault switches on a failure that real servers rarely show; --log writes one
line per command received ("<connection> <command line>").

With --account FILE it serves one account instead (FILE holds its name, then
its password, one a line: the password never shows in the process list), and
the log has "PASS (hidden)" and "<connection> logged in <name>". With
--tls-cert and --tls-key it requires TLS for the login and every data
connection, and each data connection must resume the control connection's
TLS session ("522" otherwise, logged "<connection> data refused").
"""
import argparse
import logging
import os
import fcntl
import hashlib
import socket
import struct
import tempfile
import termios
import zlib

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.log import config_logging, logger
from pyftpdlib.handlers import (BufferedIteratorProducer, FTPHandler, PassiveDTP,
                                ThrottledDTPHandler)
from pyftpdlib.servers import FTPServer

FAULTS = """
never-greet        accept connections, never send the greeting
hang-login         greet, then never answer PASS
refuse-login       answer 530 to the login
echo-pass          begin the answer to PASS with a line that repeats the password
user-230           log in with 230 straight after USER
no-mlsd            offer no MLSD (listings through LIST)
rest-stream        with no-mlsd, no-epsv or multiline, still offer REST STREAM in FEAT
no-epsv            refuse EPSV (passive through PASV)
multiline          multi-line greeting and FEAT replies
long-greet         a greeting line longer than 64 KiB
pasv-address=IP    name IP (instead of the server's own) in PASV replies
fail-list=PATH     answer 550 to a listing of PATH
fail-list-450=PATH answer 450 to a listing of PATH
empty-missing      answer a listing of a missing folder with an empty listing
throttle=BPS       send file data at BPS bytes a second
reset=NAME:COUNT   reset the connections in the middle of the first COUNT fetches of NAME
die=NAME           end the whole server in the middle of a fetch of NAME
die-list=PATH      end the whole server when PATH is listed
abort=NAME         end the data connection in the middle of a fetch of NAME, replying 426
stale-passive      drop a passive listener nobody connects to within 0.2 s, silently
stale-passive-421[=S] the same, saying "421 Passive data channel timed out." as pyftpdlib does;
                   with S, after S seconds instead
reset-stall=NAME:S reset the first fetch of NAME in the middle, hold the login
                   that follows for S seconds, and never answer a later RETR of NAME
greet-421          greet with 421 and hang up
refuse-mlsd        offer MLSD in FEAT, then answer 502 to it
refuse-retr=NAME[|NAME...] answer 550 to every fetch of each NAME
short=NAME:BYTES   send the first BYTES bytes of NAME only, then end with 226 as if complete
garble-retr=NAME   answer a fetch of NAME with a line that is no reply
reset-at=NAME:PART[:COUNT] reset the connections when the fraction PART (0.9) of NAME is sent, in
                   the first COUNT (1) fetches of NAME; a fetch that starts after that point
                   is reset after its first byte; one the client cut before the point reached
                   it (sent past a range's end) ends as cut and does not count
refuse-rest=CODE   answer REST with CODE (502 without one); FEAT still offers REST STREAM
hide-rest          no REST command, and no REST STREAM in FEAT
change-on-reset=HOW once reset-at has fired, change its file: same-size (other bytes, a
                   day later) or grow (1000 bytes more, the same time)
count-sent         log "<connection> sent <path> <offset> <bytes>" as each file transfer ends
dense-listing=N[:PATH[|PATH...]] answer every listing (or those of the PATHs only) with N
                   entries of one-letter names (14 bytes a line in MLSD)
long-listing=N:LEN[:F] answer a listing with N distinct names of LEN bytes (files named
                   *.dat); with F, the root lists F folders d0, d1, ... instead, each listed so
slow-list=PATH:S[|PATH:S...] answer a listing of each PATH (* any) S seconds late
max-per-ip=N       answer 421 to a connection from an address that already holds N, and hang up
hold-dropped=S     with max-per-ip: a session that ends without QUIT counts for S seconds more
only-session=N     reset-at cuts only transfers of the N-th connection; NAME * is any file;
                   slow-list holds only that connection's listings
slow-retr=NAME:S   answer a fetch of NAME S seconds late
stall-retr=N[:BYTES] the first fetch over the N-th connection sends BYTES (64 KiB) and then
                   nothing, its connections left open; logged "<connection> stalled <path>"
ignore-rest        answer REST with 350, then send the file from its start all the same
early-passive=HOW  hold each 226 for 0.2 s; a passive command meanwhile is answered after it (in-order),
                   before it (first) or refused at once (refuse), and logged "<connection> early <command>"
repeat-name=NAME:COUNT the listing of a folder holding NAME names it COUNT times (MLSD and LIST)
name-as=NAME:OTHER the listing of a folder holding NAME and OTHER lists OTHER's entry under the
                   name NAME, right after NAME's own (MLSD, LIST and STAT): a folder and a file,
                   or two files of other sizes, of one name; a fetch of NAME gets NAME
cut-tls=NAME:BYTES[:COUNT] end the TLS data connection after BYTES bytes without close_notify, with a 226
                   as if complete, in the first COUNT (1) fetches of NAME or listings of the folder NAME
                   ("/", "/sub"), as an attacker on the path can
list-size=NAME:BYTES list NAME with BYTES as its size, as a listing made before the file grew
reset-data-at=NAME:PART reply 426 when the fraction PART of the first fetch of NAME is sent, then
                   reset the data connection alone; the control connection stays
replace-at=NAME:BYTES[:NTH] once BYTES bytes of the NTH (1st) transfer of NAME have gone out, replace NAME by
                   rename with a file of its size, other bytes and a time a day later, as an upload
                   does; transfers under way go on reading the old one
hangup-after-cut=NAME answer a transfer of NAME that the client ends early with 426, then hang up
                   the control connection (an orderly close, no reset)
short-range=NAME:BYTES a fetch of NAME that starts after a restart (REST above 0) sends BYTES
                   bytes only, then ends with 226 as if complete
refuse-data=N      from the (N+1)-th connection on, name a port where nothing listens in every
                   passive reply: those connections log in, but none of their data connections opens
refuse-mdtm=NAME   answer 550 to MDTM of NAME
no-feat            answer FEAT with 500, as a server without it does (MDTM still answered)
garble-mdtm=NAME   answer MDTM of NAME with a 213 that holds no time
stat=HOW           STAT with a path, which lists as `ls -la` does over the control connection by
                   default ("." and ".." first, then what LIST gives; a missing path lists
                   nothing, a file itself), answers instead: status (the server's status text),
                   self (the path's own line, as `ls -ld`), dot (the line of "." alone, as
                   `ls -ld .`), ok (one line "213 ok"), 502, or
                   plain (pyftpdlib's own: the entries without "."); fail-list, die-list and
                   slow-list apply to a STAT that lists, dense-listing and long-listing to the
                   default form
reset-byte=NAME:BYTE:WHICH[:COUNT] reset the data connection (WHICH data; a 426 follows) or the
                   control connection (control; the data connection then just ends) once byte
                   BYTE of NAME is sent, in the first COUNT (1) fetches that get that far (a
                   fetch that starts at BYTE sends one byte first)
stall=NAME:BYTE[:S] send nothing more of the first fetch of NAME that gets to byte BYTE; with S,
                   reset its data connection after S seconds (a 426 follows), without, hold it
replace-during=NAME:BYTE once the first fetch of NAME that gets that far has sent byte BYTE,
                   replace the file by a rename: every byte inverted (b ^ 0xff), the same size,
                   a day later; the fetch under way goes on sending the old file
allow-dele         let anonymous sessions delete files (DELE), which the server refuses otherwise
refuse-dele=NAME[|NAME...] answer 550 to DELE of each NAME, even with allow-dele
down-while=PATH    while the file PATH exists, reset each new connection at once, before any
                   greeting, as a device switched off behind its address does
reset-list=PATH    answer a listing of PATH with a 150, then reset the connections before the
                   listing is whole
hashes=ALGS        offer HASH (draft-bryan-ftpext-hash) in FEAT as "HASH ALGS", the algorithms
                   ;-separated (SHA-512, SHA-256, SHA-1, MD5, CRC32), the current one marked *
                   (the first without a mark); OPTS HASH ALG selects one, HASH PATH answers
                   "213 ALG 0-SIZE HEX PATH"
x-hashes=CMDS      offer the commands of one algorithm each (CMDS |-separated: XSHA512,
                   XSHA256, XSHA1, XSHA, XMD5, XCRC) in FEAT, each answered "250 HEX" in
                   upper case, as proftpd's mod_digest does
wrong-hash=NAME[:COUNT] the first COUNT (1) hashes of NAME told are wrong (one digit changed)
refuse-hash=NAME   answer 550 to a hash of NAME, as a server with a size limit on hashing does
range-hash=NAME    HASH of NAME answers for its first half only ("0-HALF")
slow-hash=S        answer every hash S seconds late
one-command-per-recv read one command per receive and drop whatever else that receive brought
refuse-login-after=N answer 530 to USER while N other sessions are open
reset-after-226=NAME[|NAME...] once a fetch of NAME (or a listing of the folder NAME, "/sub"; *
                   for every transfer) is sent whole, reply 226, then reset the data connection
                   instead of closing it
""".strip()


def parse_args():
    parser = argparse.ArgumentParser(epilog=FAULTS,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", required=True)
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--fault", action="append", default=[])
    parser.add_argument("--log")
    parser.add_argument("--account")
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    return parser.parse_args()


class SortedFS(AbstractedFS):
    """Lists every folder by name, as most servers do, so that a test knows
    which file comes first and which last."""

    def listdir(self, path):
        return sorted(super().listdir(path))


def cut_by_client(sock):
    """Whether the peer has ended the connection (reset or closed it)."""
    try:
        return sock.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b""
    except BlockingIOError:
        return False
    except OSError:
        return True


def reset_on_close(sock):
    """Makes the socket's close a reset instead of an orderly end."""
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass


def never_greet(bind):
    family = socket.AF_INET6 if ":" in bind else socket.AF_INET
    listener = socket.socket(family, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((bind, 0))
    listener.listen(16)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    held = []
    while True:
        conn, _ = listener.accept()
        held.append(conn)  # kept open, silent


class ResetThenStall:
    """reset-stall=NAME:S: a reconnect that takes S seconds, then a retry that
    never gets its file."""

    def __init__(self, value):
        name, _, seconds = value.partition(":")
        self.name = name
        self.seconds = float(seconds or "3")
        self.reset = False
        self.held = False

    def intercept(self, handler, line, cmd, arg):
        """True when the command is dealt with here."""
        if cmd == "RETR" and os.path.basename(arg) == self.name:
            if self.reset:
                return True  # never answered
            self.reset = True
            handler.ioloop.call_later(0.3, handler.reset_connections)
            return False  # the fetch starts, and is cut
        if cmd == "PASS" and self.reset and not self.held:
            self.held = True

            def answer():
                if not handler._closed:  # the client may have given up
                    FTPHandler.pre_process_command(handler, line, cmd, arg)
            handler.ioloop.call_later(self.seconds, answer)
            return True
        return False


def greeting_fault(handler, faults):
    """greet-421: the server is too busy to talk. True when it answered."""
    if "greet-421" not in faults:
        return False
    handler.push("421 Too many connections from this address.\r\n")
    handler.close_when_done()
    return True


def command_fault(handler, faults, cmd, arg):
    """no-feat, refuse-mlsd, refuse-mdtm, garble-mdtm, refuse-retr, short, garble-retr. True
    when it answered."""
    if cmd == "FEAT" and "no-feat" in faults:
        handler.respond("500 Unknown command.")
        return True
    if cmd == "MLSD" and "refuse-mlsd" in faults:
        handler.respond("502 MLSD is switched off here.")
        return True
    if cmd == "MDTM" and faults.get("refuse-mdtm") == os.path.basename(arg):
        handler.respond("550 %s: no time for it here." % os.path.basename(arg))
        return True
    if cmd == "MDTM" and faults.get("garble-mdtm") == os.path.basename(arg):
        handler.respond("213 about noon")
        return True
    if cmd != "RETR":
        return False
    name = os.path.basename(arg)
    refused = name in faults.get("refuse-retr", "").split("|")
    if refused or name in (faults.get("garble-retr"), faults.get("short", "").partition(":")[0]):
        # Answered here: the restart marker goes with this command, as it
        # does with any transfer command, and never reaches the next.
        handler._restart_position = 0
    if refused:
        handler.respond("550 %s: permission denied by the test server." % name)
        return True
    if faults.get("garble-retr") == name:
        handler.push("this is no reply\r\n")
        return True
    range_name, _, range_size = faults.get("short-range", "").partition(":")
    if range_name == name and handler._restart_position > 0:
        with open(handler.fs.ftp2fs(handler.fs.ftpnorm(arg)), "rb") as f:
            f.seek(handler._restart_position)
            head = f.read(int(range_size))
        handler._restart_position = 0
        handler.push_dtp_data(BufferedIteratorProducer(iter([head])), isproducer=True, cmd=cmd)
        return True
    short_name, _, size = faults.get("short", "").partition(":")
    if short_name == name:
        with open(handler.fs.ftp2fs(handler.fs.ftpnorm(arg)), "rb") as f:
            head = f.read(int(size))
        handler.push_dtp_data(BufferedIteratorProducer(iter([head])), isproducer=True, cmd=cmd)
        return True
    return False


class ResetAt:
    """reset-at and change-on-reset: a reset at a given point of one file."""

    def __init__(self, faults):
        name, _, rest = faults.get("reset-at", "").partition(":")
        part, _, count = rest.partition(":")
        self.name = name
        self.part = float(part or "0.9")
        self.left = int(count or "1") if name else 0  # resets still to make
        self.change = faults.get("change-on-reset")
        self.session = int(faults.get("only-session") or 0)

    def prepare(self, handler, path):
        """Before a RETR of `path`: how many of its bytes go out before the reset, and
        where the transfer starts (for count-sent)."""
        handler.sent_from = handler._restart_position
        handler.left_before_reset = None
        named = self.name == "*" or os.path.basename(path) == self.name
        ours = self.session == 0 or handler.number == self.session
        if self.left > 0 and named and ours and os.path.isfile(path):
            cut = int(os.path.getsize(path) * self.part) - handler._restart_position
            handler.left_before_reset = max(1, cut)
            handler.reset_path = path

    def send(self, dtp, data, send):
        """The data channel's send, held at the reset point."""
        handler = dtp.cmd_channel
        left = getattr(handler, "left_before_reset", None)
        if left is None or dtp.file_obj is None or dtp.file_obj.name != handler.reset_path:
            return send(data)
        if self.left <= 0:  # other fetches took every reset meanwhile
            handler.left_before_reset = None
            return send(data)
        sent = send(data[:left])
        handler.left_before_reset = left - sent
        if handler.left_before_reset == 0:
            dtp.del_channel()  # nothing more goes out; what is on the way arrives first
            dtp.ioloop.call_later(0.3, lambda: self.decide(handler, dtp, handler.reset_path))
        return sent

    def decide(self, handler, dtp, path):
        """Once what went out before the point has arrived: the reset, counted, for a fetch
        whose client still reads. A client that had all it asked for and cut the transfer
        before the point reached it (a range the server sent past its end) never got
        there: that fetch ends as a cut one does. One that comes after the last reset
        was made goes on."""
        if dtp._closed:
            return
        if cut_by_client(dtp.socket):
            dtp.handle_close()
            return
        if self.left <= 0:
            handler.left_before_reset = None
            dtp.add_channel(events=dtp.ioloop.WRITE)
            return
        self.left -= 1
        self.reset(handler, dtp, path)

    def reset(self, handler, dtp, path):
        handler.reset_connections()
        if self.change == "same-size":
            with open(path, "rb") as f:
                data = f.read()
            status = os.stat(path)
            with open(path, "wb") as f:
                f.write(data.translate(bytes(255 - b for b in range(256))))
            os.utime(path, (status.st_atime, status.st_mtime + 86400))
        elif self.change == "grow":
            status = os.stat(path)
            with open(path, "ab") as f:
                f.write(b"+" * 1000)
            os.utime(path, (status.st_atime, status.st_mtime))


class StallRetr:
    """stall-retr: one transfer that stops part way and hangs, as over a link that died."""

    def __init__(self, value, log):
        session, _, size = value.partition(":")
        self.session = int(session or "0")
        self.bytes = int(size or str(64 * 1024))
        self.log = log

    def prepare(self, handler, path):
        """Before a RETR of `path`: arms the stall for the N-th connection's first one."""
        if handler.number == self.session and not getattr(handler, "stall_armed", False):
            handler.stall_armed = True
            handler.stall_left = self.bytes
            handler.stall_path = path

    def send(self, dtp, data, send):
        """The data channel's send, held for good after BYTES."""
        handler = dtp.cmd_channel
        left = getattr(handler, "stall_left", None)
        if left is None or dtp.file_obj is None or dtp.file_obj.name != handler.stall_path:
            return send(data)
        sent = send(data[:left])
        handler.stall_left = left - sent
        if handler.stall_left == 0:
            handler.stall_left = None
            dtp.del_channel()  # nothing more goes out, and nothing is closed
            if self.log:
                self.log.write("%d stalled %s\n" % (handler.number,
                                                    handler.fs.fs2ftp(handler.stall_path)))
        return sent

class ReplaceAt:
    """replace-at: the file replaced by rename while one of its transfers runs."""

    def __init__(self, value):
        name, _, rest = value.partition(":")
        size, _, nth = rest.partition(":")
        self.name = name
        self.bytes = int(size or "0")
        self.nth = int(nth or "1")
        self.transfers = 0
        self.done = not name

    def send(self, dtp, data, send):
        """The data channel's send, counting the bytes of NAME."""
        sent = send(data)
        if self.done or dtp.file_obj is None or os.path.basename(dtp.file_obj.name) != self.name:
            return sent
        if not hasattr(dtp, "replace_sent"):
            self.transfers += 1
            dtp.replace_nth = self.transfers
        dtp.replace_sent = getattr(dtp, "replace_sent", 0) + sent
        if dtp.replace_nth == self.nth and dtp.replace_sent >= self.bytes:
            self.done = True
            self.replace(dtp.file_obj.name)
        return sent

    @staticmethod
    def replace(path):
        with open(path, "rb") as f:
            data = f.read()
        status = os.stat(path)
        upload = os.path.join(os.path.dirname(path), ".upload-" + os.path.basename(path))
        with open(upload, "wb") as f:
            f.write(data.translate(bytes(255 - b for b in range(256))))
        os.utime(upload, (status.st_atime, status.st_mtime + 86400))
        os.rename(upload, path)


class Hashes:
    """hashes, x-hashes and the hash faults: the server's side of file hashes."""

    ALGORITHMS = {"SHA-512": "sha512", "SHA-256": "sha256", "SHA-1": "sha1", "MD5": "md5",
                  "CRC32": None}
    COMMANDS = {"XSHA512": "SHA-512", "XSHA256": "SHA-256", "XSHA1": "SHA-1", "XSHA": "SHA-1",
                "XMD5": "MD5", "XCRC": "CRC32"}

    def __init__(self, faults):
        self.offer = faults.get("hashes", "")
        self.names = [a.rstrip("*") for a in self.offer.split(";") if a]
        marked = [a.rstrip("*") for a in self.offer.split(";") if a.endswith("*")]
        self.current = marked[0] if marked else (self.names[0] if self.names else None)
        self.commands = [c for c in faults.get("x-hashes", "").split("|") if c]
        name, _, count = faults.get("wrong-hash", "").partition(":")
        self.wrong = {name: int(count or "1")} if name else {}
        self.refused = faults.get("refuse-hash")
        self.ranged = faults.get("range-hash")
        self.delay = float(faults.get("slow-hash") or 0)

    def features(self):
        lines = ["HASH " + self.offer] if self.offer else []
        return lines + self.commands

    @staticmethod
    def digest(path, algorithm, end=None):
        with open(path, "rb") as f:
            data = f.read() if end is None else f.read(end)
        if algorithm == "CRC32":
            return "%08x" % (zlib.crc32(data) & 0xFFFFFFFF)
        return hashlib.new(Hashes.ALGORITHMS[algorithm], data).hexdigest()

    def answer(self, handler, cmd, arg):
        """True when the command was a hash command answered (or put off) here."""
        cmd = cmd.upper()
        if cmd == "OPTS" and arg.upper().startswith("HASH") and self.names:
            wanted = arg[4:].strip().upper()
            if not wanted:
                handler.respond("200 %s" % handler.hash_algorithm)
            elif wanted in self.names:
                handler.hash_algorithm = wanted
                handler.respond("200 %s" % wanted)
            else:
                handler.respond("501 Unknown algorithm, current selection not changed.")
            return True
        by_hash = cmd == "HASH" and self.names
        if not by_hash and cmd not in self.commands:
            return False
        if not handler.authenticated:
            handler.respond("530 Log in with USER and PASS first.")
            return True
        algorithm = handler.hash_algorithm if by_hash else self.COMMANDS[cmd]

        def reply():
            if handler._closed:
                return
            path = handler.fs.ftp2fs(handler.fs.ftpnorm(arg))
            name = os.path.basename(arg)
            if name == self.refused or not os.path.isfile(path):
                handler.respond("550 %s: the file is too large to hash here." % arg)
                return
            size = os.path.getsize(path)
            end = size // 2 if by_hash and name == self.ranged else size
            hexed = self.digest(path, algorithm, end)
            if self.wrong.get(name, 0) > 0:
                self.wrong[name] -= 1
                hexed = ("1" if hexed[0] != "1" else "2") + hexed[1:]
            if by_hash:
                handler.respond("213 %s 0-%d %s %s" % (algorithm, end, hexed, arg))
            else:
                handler.respond("250 %s" % hexed.upper())
        if self.delay:
            handler.ioloop.call_later(self.delay, reply)
        else:
            reply()
        return True


def answer_rest(handler, faults, cmd, arg):
    """refuse-rest, ignore-rest: True when the command was answered here."""
    if cmd != "REST":
        return False
    if "ignore-rest" in faults:
        handler.respond("350 Restarting at %s." % arg)
        return True
    if "refuse-rest" not in faults:
        return False
    handler.respond("%s REST not available here." % (faults["refuse-rest"] or "502"))
    return True


def log_sent(log, handler, cmd, filename, sent):
    """count-sent: one line per file sent, with where it started and how much went."""
    if cmd == "RETR":
        log.write("%d sent %s %d %d\n" % (handler.number, handler.fs.fs2ftp(filename),
                                          getattr(handler, "sent_from", 0), sent))


def repeating_fs(value):
    """repeat-name=NAME:COUNT: a file system whose listings name NAME COUNT times."""
    name, _, count = value.partition(":")

    class RepeatingFS(SortedFS):
        def listdir(self, path):
            names = super().listdir(path)
            if name not in names:
                return names
            at = names.index(name)
            return names[:at] + [name] * int(count or "2") + names[at + 1:]
    return RepeatingFS


def renaming_fs(value, base):
    """name-as=NAME:OTHER: a file system whose listings show OTHER as a second NAME."""
    name, _, other = value.partition(":")
    tail, shown = (" %s\r\n" % other).encode(), (" %s\r\n" % name).encode()

    class RenamingFS(base):
        def listdir(self, path):
            names = super().listdir(path)
            if name not in names or other not in names:
                return names
            names.remove(other)
            at = names.index(name) + 1
            return names[:at] + [other] + names[at:]

        def _renamed(self, lines):
            for line in lines:
                yield line[:-len(tail)] + shown if line.endswith(tail) else line

        def format_list(self, *args, **kwargs):
            return self._renamed(super().format_list(*args, **kwargs))

        def format_mlsx(self, *args, **kwargs):
            return self._renamed(super().format_mlsx(*args, **kwargs))
    return RenamingFS


def dense_listing(cmd, count):
    """The producer of a listing of `count` short entries, names repeating."""
    if cmd == "MLSD":
        form = "type=file; %s\r\n"
    else:
        form = "-rw-r--r-- 1 0 0 1 Jan 01  2024 %s\r\n"
    letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    cycle = "".join(form % c for c in letters).encode()
    line = len(cycle) // len(letters)

    def chunks():
        left = count
        while left > 0:
            lines = min(left, 256 * len(letters))
            whole, rest = divmod(lines, len(letters))
            yield cycle * whole + cycle[:rest * line]
            left -= lines
    return BufferedIteratorProducer(chunks())


def long_listing(cmd, path, value):
    """long-listing: distinct long names, made up as they go out."""
    count, length, folders = (value.split(":") + ["0"])[:3]
    count, length, folders = int(count), int(length), int(folders)
    if folders and path == "/":
        names = ["d%d" % n for n in range(folders)]
        kind = "dir"
    else:
        names = None
        kind = "file"
    form = ("type=%s;size=1; %%s\r\n" % kind if cmd == "MLSD" else
            ("d" if kind == "dir" else "-") + "rw-r--r-- 1 0 0 1 Jan 01  2024 %s\r\n")

    def chunks():
        if names is not None:
            yield "".join(form % name for name in names).encode()
            return
        stem = "n" * max(1, length - 14)
        for start in range(0, count, 4096):
            yield "".join(form % ("%s%010d.dat" % (stem, n))
                          for n in range(start, min(count, start + 4096))).encode()
    return BufferedIteratorProducer(chunks())


def read_account(path):
    """--account: the name and the password in the file."""
    with open(path) as f:
        lines = f.read().split("\n")
    return lines[0], lines[1]


def logged_line(line, cmd, account):
    """A command as the log has it: an account's password never."""
    return "PASS (hidden)" if account and cmd == "PASS" else line


def tls_classes(args, log):
    """--tls-cert: a control handler and a data handler that require TLS, with
    the data connections resuming the control connection's session."""
    from OpenSSL._util import lib
    from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler

    class TlsDTP(TLS_DTPHandler, ThrottledDTPHandler):
        def handle_ssl_established(self):
            if lib.SSL_session_reused(self.socket._ssl):
                return
            if log:
                log.write("%d data refused: no TLS session reuse\n" % self.cmd_channel.number)
            self._resp = ("522 SSL connection failed: session reuse required.", logger.info)
            self.close()

    class TlsHandler(TLS_FTPHandler):
        certfile = args.tls_cert
        keyfile = args.tls_key
        tls_control_required = True
        tls_data_required = True

    return TlsHandler, TlsDTP


class CutTls:
    """cut-tls: a TLS data connection ended without close_notify, the 226 sent
    as if the transfer were whole."""

    def __init__(self, value):
        name, _, rest = value.partition(":")
        size, _, count = rest.partition(":")
        self.name = name
        self.bytes = int(size or "0")
        self.left = int(count or "1") if name else 0

    def prepare(self, handler, cmd, arg):
        """Before each command: arms the cut for a transfer of NAME."""
        if cmd == "RETR":
            target = os.path.basename(arg)
        elif cmd in ("LIST", "MLSD", "NLST") and handler.fs is not None:
            target = handler.fs.ftpnorm(arg.split(" -")[0] if arg else "")
        else:
            return
        handler.cut_left = None
        if self.left > 0 and target == self.name:
            self.left -= 1
            handler.cut_left = self.bytes

    def send(self, dtp, data, send):
        """The data channel's send, cut after BYTES."""
        handler = dtp.cmd_channel
        left = getattr(handler, "cut_left", None)
        if left is None:
            return send(data)
        sent = send(data[:left]) if left else 0
        handler.cut_left = left - sent
        if handler.cut_left == 0:
            handler.cut_left = None
            dtp.del_channel()  # nothing more goes out
            dtp.ioloop.call_later(0, lambda: self.cut(dtp))
        return sent

    @staticmethod
    def cut(dtp):
        dtp._error = True  # closed as a socket, without the TLS shutdown
        dtp._resp = ("226 Transfer complete.", logger.debug)
        dtp.close()


def understating_fs(base, value):
    """list-size: the folder listings show NAME with a size of BYTES."""
    name, _, size = value.partition(":")

    class UnderstatingFS(base):
        def stat(self, path):
            return self.understated(path, super().stat(path))

        def lstat(self, path):
            return self.understated(path, super().lstat(path))

        @staticmethod
        def understated(path, status):
            if os.path.basename(path) != name:
                return status
            fields = list(status)
            fields[6] = int(size)  # st_size
            return os.stat_result(fields)

    return UnderstatingFS


class ResetDataAt(ResetAt):
    """reset-data-at: the 426 first, then a reset of the data connection alone,
    so that the reply is there before the reset."""

    def __init__(self, faults):
        super().__init__({"reset-at": faults.get("reset-data-at", "")})

    def reset(self, handler, dtp, path):
        handler.respond("426 Connection closed; transfer aborted.")
        if dtp is not None:
            dtp._resp = ()  # answered already
            reset_on_close(dtp.socket)
            handler.ioloop.call_later(0.3, dtp.close)


def when_sent(sock, ioloop, then):
    """Calls `then` once the kernel holds nothing of `sock` unsent or unacknowledged, so that a
    reset loses no byte already handed over."""
    try:
        waiting = struct.unpack("i", fcntl.ioctl(sock.fileno(), termios.TIOCOUTQ,
                                                 struct.pack("i", 0)))[0]
    except OSError:
        waiting = 0
    if waiting:
        ioloop.call_later(0.01, lambda: when_sent(sock, ioloop, then))
    else:
        then()


def reset_now(sock):
    reset_on_close(sock)
    sock.close()


class AtByte:
    """reset-byte, stall, replace-during: something done once a fetch of NAME has sent a
    given byte of the file."""

    def __init__(self, value, root):
        fields = value.split(":")
        self.name = fields[0]
        self.byte = int(fields[1])
        self.extra = fields[2:]
        self.root = root
        self.left = 1

    def prepare(self, handler, path):
        """Before a RETR of `path` from the restart marker on: how many bytes go first."""
        start = handler._restart_position
        if self.left > 0 and os.path.basename(path) == self.name and os.path.isfile(path) and \
                start <= self.byte < os.path.getsize(path):
            handler.at_byte.append([self, max(1, self.byte - start)])

    def send(self, dtp, data, send):
        """The data channel's send, up to the byte and no further while the deed is done."""
        pending = getattr(dtp.cmd_channel, "at_byte", [])
        mine = [entry for entry in pending if entry[0] is self]
        if not mine or dtp.file_obj is None:
            return send(data)
        entry = mine[0]
        if self.left <= 0:  # another fetch reached it first, as often as asked
            pending.remove(entry)
            return send(data)
        sent = send(data[:entry[1]])
        entry[1] -= sent
        if entry[1] == 0:
            pending.remove(entry)
            self.left -= 1
            self.reached(dtp)
        return sent

    def reached(self, dtp):
        raise NotImplementedError

    @staticmethod
    def reset_data(dtp):
        """The data connection reset, with a 426 on the control connection."""
        handler = dtp.cmd_channel
        dtp.del_channel()  # nothing more goes out; what is on the way arrives first

        def reset():
            if dtp._closed:
                return  # the client gave up first
            dtp._resp = ()
            kept = dtp.socket.dup()  # the close below then sends no end of its own
            dtp.close()
            reset_now(kept)
            if not handler._closed:
                handler.respond("426 Connection reset; transfer aborted.")
        when_sent(dtp.socket, dtp.ioloop, reset)


class ResetByte(AtByte):
    def __init__(self, value, root):
        super().__init__(value, root)
        self.which = self.extra[0] if self.extra else "data"
        self.left = int(self.extra[1]) if len(self.extra) > 1 else 1

    def reached(self, dtp):
        if self.which == "data":
            self.reset_data(dtp)
            return
        handler = dtp.cmd_channel
        dtp.del_channel()

        def reset():
            if not handler._closed:
                reset_on_close(handler.socket)
                handler.close()  # the data connection ends with it, short
        when_sent(dtp.socket, dtp.ioloop, reset)


class Stall(AtByte):
    def reached(self, dtp):
        dtp.del_channel()  # silent from here on
        if self.extra:
            dtp.ioloop.call_later(float(self.extra[0]), lambda: self.reset_data(dtp))


class ReplaceDuring(AtByte):
    def reached(self, dtp):
        self.replace(dtp.file_obj.name)

    def replace(self, path):
        """A new file of other bytes renamed over `path`, written outside the served tree so
        that no listing shows it half made."""
        with open(path, "rb") as f:
            data = f.read()
        status = os.stat(path)
        handle, temporary = tempfile.mkstemp(dir=os.path.dirname(self.root))
        with os.fdopen(handle, "wb") as f:
            f.write(data.translate(bytes(255 - b for b in range(256))))
        os.chmod(temporary, status.st_mode & 0o777)
        os.utime(temporary, (status.st_atime, status.st_mtime + 86400))
        os.rename(temporary, path)


def byte_faults(faults, root):
    """The AtByte faults asked for."""
    kinds = (("reset-byte", ResetByte), ("stall", Stall), ("replace-during", ReplaceDuring))
    return [kind(faults[key], root) for key, kind in kinds if key in faults]


def main():
    args = parse_args()
    faults = {}
    for item in args.fault:
        key, _, value = item.partition("=")
        faults[key] = value

    if "never-greet" in faults:
        never_greet(args.bind)
        return

    log = open(args.log, "a", buffering=1) if args.log else None
    counter = {"connections": 0}
    sessions = set()  # the open control connections
    resets = {}
    reset_stall = ResetThenStall(faults["reset-stall"]) if "reset-stall" in faults else None
    if "reset" in faults:
        name, _, count = faults["reset"].partition(":")
        resets[name] = int(count or "1")

    authorizer = DummyAuthorizer()
    if args.account:
        user, password = read_account(args.account)
        authorizer.add_user(user, password, os.path.abspath(args.root))
    else:
        authorizer.add_anonymous(os.path.abspath(args.root),
                                 perm="elrd" if "allow-dele" in faults else "elr")
    control_base, data_base = tls_classes(args, log) if args.tls_cert else \
        (FTPHandler, ThrottledDTPHandler)

    reset_at = ResetDataAt(faults) if "reset-data-at" in faults else ResetAt(faults)
    cut_tls = CutTls(faults.get("cut-tls", ""))
    stall_retr = StallRetr(faults["stall-retr"], log) if "stall-retr" in faults else None

    at_byte = byte_faults(faults, os.path.abspath(args.root))
    after_226 = [name for name in faults.get("reset-after-226", "").split("|") if name]
    replace_at = ReplaceAt(faults.get("replace-at", ""))
    hashes = Hashes(faults)
    # refuse-data: bound, never listening, so that a connect to it is refused.
    nowhere = socket.socket(socket.AF_INET6 if ":" in args.bind else socket.AF_INET)
    if "refuse-data" in faults:
        nowhere.bind((args.bind, 0))

    class DTP(data_base):
        read_limit = 0
        write_limit = int(faults.get("throttle") or 0)
        if "reset" in faults or "die" in faults or "abort" in faults or reset_stall:
            write_limit = write_limit or 256 * 1024

        def send(self, data):
            send = super().send
            if "reset-at" in faults or "reset-data-at" in faults:
                send = (lambda inner: lambda d: reset_at.send(self, d, inner))(send)
            elif "cut-tls" in faults:
                send = (lambda inner: lambda d: cut_tls.send(self, d, inner))(send)
            elif stall_retr:
                send = (lambda inner: lambda d: stall_retr.send(self, d, inner))(send)
            elif "replace-at" in faults:
                send = (lambda inner: lambda d: replace_at.send(self, d, inner))(send)
            for fault in at_byte:
                send = (lambda f, inner: lambda d: f.send(self, d, inner))(fault, send)
            return send(data)

        def close(self):
            whole = self._resp and self._resp[0].startswith("226")
            if not self._closed and whole and getattr(self.cmd_channel, "reset_after_226", False):
                kept = self.socket.dup()  # the close below then sends no end of its own
                super().close()  # replies 226
                when_sent(kept, self.ioloop, lambda: reset_now(kept))
                return
            super().close()

    class Passive(PassiveDTP):
        def bind(self, address):
            # A port whose last data connection waits out its TIME_WAIT may
            # listen again: a busy machine runs out of free ports otherwise.
            self.set_reuse_addr()
            return super().bind(address)

        if "stale-passive" in faults:
            timeout = 0.2

            def handle_timeout(self):
                self.close()  # no reply: the client finds out when its connect is refused
        elif "stale-passive-421" in faults:
            # pyftpdlib's own handler replies 421 and keeps the session
            timeout = float(faults["stale-passive-421"] or 0.2)

    class Handler(control_base):
        dtp_handler = DTP
        passive_dtp = Passive
        abstracted_fs = understating_fs(SortedFS, faults["list-size"]) \
            if "list-size" in faults else SortedFS
        use_sendfile = False
        banner = "ftpman test server ready"
        passive_ports = None
        # Names that are not UTF-8 go out and come back as the bytes they are.
        unicode_errors = "surrogateescape"

        def on_connect(self):
            counter["connections"] += 1
            self.number = counter["connections"]
            self.at_byte = []
            self.reset_after_226 = False
            sessions.add(self)
            self.held = None  # while a 226 is held: what waits for it
            self.quit_seen = False
            self.hash_algorithm = hashes.current

        def close(self):
            hold = float(faults.get("hold-dropped") or 0)
            server, ip, ioloop = self.server, getattr(self, "remote_ip", None), self.ioloop
            counted = getattr(self, "admitted", False) and not self._closed and ip in server.ip_map
            sessions.discard(self)
            super().close()
            if hold and counted and not self.quit_seen:
                server.ip_map.append(ip)  # the place stays taken a while

                def forget():
                    if ip in server.ip_map:
                        server.ip_map.remove(ip)
                ioloop.call_later(hold, forget)

        if "early-passive" in faults:
            def respond(self, resp, *args, **kwargs):
                if resp.startswith("226 ") and self.held is None:
                    self.held = []
                    self.ioloop.call_later(0.2, self.release, resp, args, kwargs)
                    return
                super().respond(resp, *args, **kwargs)

            def release(self, resp, args, kwargs):
                super().respond(resp, *args, **kwargs)
                waiting, self.held = self.held, None
                for answer in waiting:
                    answer()

        def answer_early_passive(self, line, cmd, arg):
            """early-passive: True when the command was answered, or put off, here."""
            if cmd not in ("EPSV", "PASV") or self.held is None:
                return False
            if log:
                log.write("%d early %s\n" % (self.number, cmd))
            how = faults["early-passive"]
            if how == "refuse":
                self.respond("503 Bad sequence of commands.")
            elif how == "in-order":
                self.held.append(lambda: FTPHandler.pre_process_command(self, line, cmd, arg))
            else:
                return False  # answered at once, before the 226
            return True

        def handle(self):
            if faults.get("down-while") and os.path.exists(faults["down-while"]):
                reset_on_close(self.socket)
                self.close()
                return
            self.admitted = True  # within max-per-ip
            if greeting_fault(self, faults):
                return
            if "long-greet" in faults:
                self.push("220-" + "x" * (70 * 1024) + "\r\n")
            if "multiline" in faults:
                self.push("220-ftpman test server\r\n220-second line\r\n")
            super().handle()

        if "one-command-per-recv" in faults:
            def recv(self, buffer_size):
                data = super().recv(buffer_size)
                end = data.find(b"\n")
                return data if end < 0 else data[:end + 1]

        if args.account and log:
            def on_login(self, username):
                log.write("%d logged in %s\n" % (self.number, username))

        def pre_process_command(self, line, cmd, arg):
            # A command put off (slow-list, slow-retr) comes here again: seen once.
            if not getattr(self, "slowed", False):
                if log:
                    log.write("%d %s\n" % (self.number, logged_line(line, cmd, args.account)))
                cut_tls.prepare(self, cmd, arg)
            if cmd == "QUIT":
                self.quit_seen = True
            if reset_stall and reset_stall.intercept(self, line, cmd, arg):
                return
            if self.session_fault(cmd, arg):
                return
            if hashes.answer(self, cmd, arg):
                return
            if command_fault(self, faults, cmd, arg):
                return
            if "early-passive" in faults and self.answer_early_passive(line, cmd, arg):
                return
            if cmd == "PASS" and "hang-login" in faults:
                return  # never answered
            if cmd == "PASS" and "echo-pass" in faults:
                self.push("230-You sent %s\r\n" % arg)  # the reply to it follows
            if cmd in ("USER", "PASS") and "refuse-login" in faults:
                self.respond("530 Login incorrect.")
                return
            if cmd == "MLSD" and "no-mlsd" in faults:
                self.respond("500 Command not understood.")
                return
            if cmd == "EPSV" and "no-epsv" in faults:
                self.respond("500 Command not understood.")
                return
            if answer_rest(self, faults, cmd, arg):
                return
            slow_name, _, seconds = faults.get("slow-retr", "").partition(":")
            if cmd == "RETR" and os.path.basename(arg) == slow_name and \
                    not getattr(self, "slowed", False):
                def later():
                    self.slowed = True
                    if not self._closed:
                        self.pre_process_command(line, cmd, arg)
                    self.slowed = False
                self.ioloop.call_later(float(seconds or "1"), later)
                return
            stat_lists = faults.get("stat", "") in ("", "self", "dot", "plain")
            listing = cmd in ("LIST", "MLSD", "NLST") or (cmd == "STAT" and arg and stat_lists)
            if listing and self.authenticated:
                path = self.fs.ftpnorm(arg.split(" -")[0] if arg else "")
                if self.listing_fault(line, cmd, arg, path):
                    return
            if cmd == "STAT" and arg and self.authenticated:
                self.stat_listing(self.fs.ftpnorm(arg))
                return
            if cmd in ("LIST", "MLSD", "NLST"):
                if "long-listing" in faults:
                    self.push_dtp_data(long_listing(cmd, path, faults["long-listing"]),
                                       isproducer=True, cmd=cmd)
                    return
                count, _, dense_paths = faults.get("dense-listing", "").partition(":")
                if count and (not dense_paths or path in dense_paths.split("|")):
                    self.push_dtp_data(dense_listing(cmd, int(count)), isproducer=True, cmd=cmd)
                    return
                if "empty-missing" in faults and not self.fs.isdir(self.fs.ftp2fs(path)):
                    # A real, empty transfer: 150, the data connection closed, 226.
                    self.push_dtp_data(BufferedIteratorProducer(iter([])), isproducer=True,
                                       cmd=cmd)
                    return
            if cmd == "USER" and "user-230" in faults:
                self.username = "anonymous"
                self.authenticated = True
                self.fs = self.abstracted_fs(self.authorizer.get_home_dir("anonymous"), self)
                self.respond("230 Logged in without a password.")
                return
            super().pre_process_command(line, cmd, arg)

        def session_fault(self, cmd, arg):
            """refuse-login-after, reset-after-226: True when the command was answered
            here."""
            limit = faults.get("refuse-login-after")
            if cmd == "USER" and limit and len(sessions) > int(limit):
                self.respond("530 Too many users logged in.")
                return True
            if cmd in ("RETR", "LIST", "MLSD", "NLST"):
                if cmd == "RETR":
                    target = os.path.basename(arg)
                elif self.fs is not None:
                    target = self.fs.ftpnorm(arg.split(" -")[0] if arg else "")
                else:
                    target = None
                self.reset_after_226 = "*" in after_226 or target in after_226
            return False

        def listing_fault(self, line, cmd, arg, path):
            """fail-list, die-list, slow-list: True when the listing was dealt with here."""
            for key, code in (("fail-list", "550"), ("fail-list-450", "450")):
                if faults.get(key) == path:
                    self.respond("%s %s: not available." % (code, path))
                    return True
            if faults.get("die-list") == path:
                os._exit(0)
            if faults.get("reset-list") == path:
                self.respond("150 File status okay. About to open data connection.")
                self.ioloop.call_later(0.1, self.reset_connections)
                return True
            delays = dict(item.rpartition(":")[::2]
                          for item in faults.get("slow-list", "").split("|") if item)
            delay = delays.get(path, delays.get("*"))
            session = int(faults.get("only-session") or 0)
            if session != 0 and self.number != session:
                delay = None
            if delay is not None and not getattr(self, "slowed", False):
                def later():
                    self.slowed = True
                    if not self._closed:
                        self.pre_process_command(line, cmd, arg)
                    self.slowed = False
                self.ioloop.call_later(float(delay or "1"), later)
                return True
            return False

        def stat_listing(self, path):
            """STAT with a path: a listing over the control connection, as stat= says."""
            how = faults.get("stat", "")
            if how == "502":
                self.respond("502 STAT with a path is switched off here.")
                return
            if how == "ok":
                self.respond("213 ok")
                return
            if how in ("status", "plain"):
                FTPHandler.ftp_STAT(self, "" if how == "status" else self.fs.ftp2fs(path))
                return
            real = self.fs.ftp2fs(path)
            self.push("213-Status follows:\r\n")
            if how == "dot":
                self.push_with_producer(BufferedIteratorProducer(
                    self.fs.format_list(real, ["."])))
            elif how == "self":
                if self.fs.lexists(real):
                    self.push_with_producer(BufferedIteratorProducer(
                        self.fs.format_list(os.path.dirname(real), [os.path.basename(real)])))
            elif self.fs.isdir(real):
                self.push_with_producer(BufferedIteratorProducer(
                    self.fs.format_list(real, [".", ".."])))
                count, _, dense_paths = faults.get("dense-listing", "").partition(":")
                if "long-listing" in faults:
                    self.push_with_producer(long_listing("LIST", path, faults["long-listing"]))
                elif count and (not dense_paths or path in dense_paths.split("|")):
                    self.push_with_producer(dense_listing("LIST", int(count)))
                else:
                    self.push_with_producer(BufferedIteratorProducer(
                        self.fs.format_list(real, self.fs.listdir(real))))
            elif self.fs.lexists(real):
                self.push_with_producer(BufferedIteratorProducer(
                    self.fs.format_list(os.path.dirname(real), [os.path.basename(real)])))
            self.respond("213 End of status")

        def ftp_FEAT(self, line):
            if "no-mlsd" in faults or "no-epsv" in faults or "multiline" in faults:
                features = ["UTF8", "SIZE", "MDTM"]
                if "rest-stream" in faults:
                    features.append("REST STREAM")
                if "no-mlsd" not in faults:
                    features.append("MLST type*;size*;modify*;")
                self.push("211-Features:\r\n" + "".join(" %s\r\n" % f for f in features
                                                        + hashes.features()) + "211 End\r\n")
                return
            if not hashes.features():
                super().ftp_FEAT(line)
                return
            # pyftpdlib's own list, with the hash lines before its end.
            push = self.push
            extra = "".join(" %s\r\n" % f for f in hashes.features())
            self.push = lambda data: push(data.replace("211 End", extra + "211 End", 1))
            try:
                super().ftp_FEAT(line)
            finally:
                del self.push

        def on_incomplete_file_sent(self, file):
            if faults.get("hangup-after-cut") == os.path.basename(file):
                self.close_when_done()  # after the 426 has gone out
            super().on_incomplete_file_sent(file)

        def ftp_PASV(self, line):
            if self.refuses_data():
                port = nowhere.getsockname()[1]
                self.respond("227 Entering passive mode (%s,%d,%d)." % (
                    self.socket.getsockname()[0].replace(".", ","), port >> 8, port & 255))
                return
            super().ftp_PASV(line)

        def ftp_EPSV(self, line):
            if self.refuses_data():
                self.respond("229 Entering extended passive mode (|||%d|)."
                             % nowhere.getsockname()[1])
                return
            super().ftp_EPSV(line)

        def refuses_data(self):
            return "refuse-data" in faults and self.number > int(faults["refuse-data"] or "1")

        def ftp_DELE(self, path):
            if os.path.basename(path) in faults.get("refuse-dele", "").split("|"):
                self.respond("550 Deleting %s is not allowed here." % os.path.basename(path))
                return
            return super().ftp_DELE(path)

        def ftp_RETR(self, file):
            name = os.path.basename(file)
            reset_at.prepare(self, file)
            self.at_byte = []
            for fault in at_byte:
                fault.prepare(self, file)
            if stall_retr:
                stall_retr.prepare(self, file)
            result = super().ftp_RETR(file)
            if resets.get(name, 0) > 0:
                resets[name] -= 1
                self.ioloop.call_later(0.3, self.reset_connections)
            if faults.get("die") == name:
                self.ioloop.call_later(0.3, lambda: os._exit(0))
            if faults.get("abort") == name:
                self.ioloop.call_later(0.3, self.abort_transfer)
            return result

        def abort_transfer(self):
            """Ends the data connection orderly, the file cut short, with a 426."""
            if self.data_channel is not None:
                self.data_channel._resp = ("426 Transfer aborted by the test server.",
                                           lambda *args, **kwargs: None)
                self.data_channel.close()

        def reset_connections(self):
            # Closed through their channels, which leave the event loop first:
            # a socket closed under it would leave a stale entry behind for
            # the next connection that gets the same number.
            channels = [c for c in (self.data_channel, self) if c is not None]
            for channel in channels:
                reset_on_close(channel.socket)
            for channel in channels:
                try:
                    channel.close()
                except Exception:
                    pass

    if "repeat-name" in faults:
        Handler.abstracted_fs = repeating_fs(faults["repeat-name"])
    if "name-as" in faults:
        Handler.abstracted_fs = renaming_fs(faults["name-as"], Handler.abstracted_fs)
    if "hide-rest" in faults:
        Handler.proto_cmds = {k: v for k, v in Handler.proto_cmds.items() if k != "REST"}
    if "count-sent" in faults and log:
        Handler.log_transfer = lambda self, cmd, filename, receive, completed, elapsed, bytes: \
            log_sent(log, self, cmd, filename, bytes)
    Handler.authorizer = authorizer
    if faults.get("pasv-address"):
        Handler.masquerade_address = faults["pasv-address"]
    server = FTPServer((args.bind, 0), Handler)
    server.max_cons_per_ip = int(faults.get("max-per-ip") or 0)
    print("PORT %d" % server.socket.getsockname()[1], flush=True)
    config_logging(level=logging.WARNING)  # the tests' output stays readable
    # A fixed wait between looks at the timers: given the time to the next
    # timer instead, pyftpdlib's epoll takes a timer due now (0) for "wait
    # for traffic", so that a reset or an abort due meanwhile waits until
    # some connection speaks.
    server.serve_forever(timeout=0.05, handle_exit=False)


if __name__ == "__main__":
    main()
