#!/usr/bin/python3
"""Relays FTP control connections on loopback to a server, and logs them.

Listens on --bind, prints "PORT <n>" once it listens, and passes every
connection on to --to (a port of the same address). Each reply that starts
with 226 (or another of the codes --hold-codes lists) is held for --hold
seconds on its way to the client, so that a command the client sends before
it has read that reply shows in the log before it. The log has one line per command as it arrives ("<connection> >
<command line>") and one per reply line as it is passed on ("<connection> <
<reply line>"). Data connections go to the server directly: passive replies
name its port, and the client connects to the address it used.

Once a server answers AUTH with 234, the connection carries TLS: from then
on its bytes pass as they come, each piece logged in hexadecimal
("<connection> > tls <hex>", "<connection> < tls <hex>"). Bytes of a line
that are not UTF-8 are logged as \\xNN escapes.
"""
import argparse
import socket
import threading
import time


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--to", type=int, required=True)
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--hold", type=float, default=0.1)
    parser.add_argument("--hold-codes", default="226")
    parser.add_argument("--log", required=True)
    return parser.parse_args()


class Log:
    def __init__(self, path):
        self.file = open(path, "a", buffering=1, encoding="utf-8")
        self.lock = threading.Lock()

    def write(self, number, direction, line):
        text = line.rstrip(b"\r\n").decode("utf-8", "backslashreplace")
        with self.lock:
            self.file.write("%d %s %s\n" % (number, direction, text))


class Auth:
    """Whether the server took the client's AUTH: the two directions meet here."""
    def __init__(self):
        self.pending = False
        self.answered = threading.Event()
        self.secured = False


def raw(number, direction, source, target, log):
    """Bytes as they come, once the connection carries TLS."""
    while True:
        chunk = source.recv(65536)
        if not chunk:
            break
        log.write(number, direction, b"tls " + chunk.hex().encode())
        target.sendall(chunk)


def commands(number, client, server, log, auth):
    """Client to server, each line logged as it arrives."""
    try:
        reader = client.makefile("rb", buffering=0)
        while True:
            line = reader.readline()
            if not line:
                break
            log.write(number, ">", line)
            # Decided here, not by auth.pending, which the reply may have
            # cleared by the time the line is sent.
            asks_tls = line[:4].upper() == b"AUTH"
            if asks_tls:
                auth.pending = True
            server.sendall(line)
            if asks_tls:
                # The next bytes are a TLS hello or a command: the reply tells.
                auth.answered.wait(30)
                auth.answered.clear()
                if auth.secured:
                    raw(number, ">", client, server, log)
                    break
        server.shutdown(socket.SHUT_WR)
    except OSError:
        pass  # either side went away: the other follows


def replies(number, server, client, log, hold, held, auth):
    """Server to client; a reply that starts with a code of `held` waits `hold` first."""
    in_reply = False  # inside a multi-line reply, whose first line decided
    try:
        reader = server.makefile("rb", buffering=0)
        while True:
            line = reader.readline()
            if not line:
                break
            if not in_reply and line[:3] in held:
                time.sleep(hold)
            # "ddd-" opens a multi-line reply, "ddd " ends it.
            if line[:3].isdigit() and line[3:4] in (b" ", b"-"):
                in_reply = line[3:4] == b"-"
            log.write(number, "<", line)
            client.sendall(line)
            if auth.pending and not in_reply:
                auth.pending = False
                auth.secured = line.startswith(b"234")
                auth.answered.set()
                if auth.secured:
                    raw(number, "<", server, client, log)
                    break
        client.shutdown(socket.SHUT_WR)
    except OSError:
        pass


def relay(number, client, args, log):
    server = socket.create_connection((args.bind, args.to))
    auth = Auth()
    threads = [threading.Thread(target=commands, args=(number, client, server, log, auth)),
               threading.Thread(target=replies,
                                args=(number, server, client, log, args.hold,
                                     set(args.hold_codes.encode().split(b",")), auth))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    client.close()
    server.close()


def main():
    args = parse_args()
    log = Log(args.log)
    family = socket.AF_INET6 if ":" in args.bind else socket.AF_INET
    listener = socket.socket(family, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((args.bind, 0))
    listener.listen(16)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    number = 0
    while True:
        client, _ = listener.accept()
        number += 1
        threading.Thread(target=relay, args=(number, client, args, log), daemon=True).start()


if __name__ == "__main__":
    main()
