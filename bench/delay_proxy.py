#!/usr/bin/python3
"""A TCP relay that puts a network's latency between FTP clients and a server
on loopback.

    delay_proxy.py --listen 127.0.0.2 --upstream 127.0.0.1 --ports 2121,40000-40099
                   --delay-ms 10 [--rate BPS] [--connection-rate BPS] [--log FILE]

Every port of --ports is listened on at the --listen address and relayed to
the same port at --upstream: the server's control port and its passive range.
The server names the --listen address in its passive replies (vsftpd's
pasv_address, pyftpdlib's masquerade_address), so that data connections pass
here too.

Each direction is delayed by --delay-ms: a round trip costs twice that. A
connection's handshake is charged too: the upstream connection is opened
three one-way delays after the client's (the SYN, the SYN-ACK and the ACK of
a real network), so the server sees the connection, and its greeting or data
start, when it would over the slow link. Ends of stream travel as half-closes
(the server's wait for the client's close of a data connection costs what it
costs over the link), resets as resets.

--rate caps the link: all connections together carry at most BPS bytes a
second in each direction, as a line of that speed would. --connection-rate
caps each connection alone at BPS bytes a second in each direction, as many
servers and links do: a tool that spreads one file over several connections
gets several times the rate. Both may be given; bytes then wait for each.

Each direction holds at most 8 MiB on its way; a connection held to a rate
at most max(1 MiB, 4 x rate x delay), as a shaping link queues.

--drain-half-close: a client that ends a connection in order (a close with
nothing unread, a half-close on the wire) does not stop the server's side: what
the server still sends crosses the link at its rate and is dropped at the
client's end, until the server ends too. A reset still stops both at once.
Some relays do this; without the option, the first bytes that find the client
gone reset the server's side, as the client's system would.

--log receives one line per closed connection:
    <port> <control|data> <bytes client to server> <bytes server to client> <lines client to server>
Prints "READY" on stdout once every port listens.
"""
import argparse
import asyncio
import collections
import signal
import socket
import struct
import sys

# What the relay holds per direction before it stops reading: the link's
# window. Large enough that a 20 ms link is not the bottleneck of a big file.
WINDOW_BYTES = 8 * 1024 * 1024
# A connection held to a rate queues less, as a shaping link does: four
# times what the rate moves in one delay, and at least this.
RATED_WINDOW_BYTES = 1024 * 1024
READ_CHUNK = 256 * 1024
HANDSHAKE_TRIPS = 3
# Rated bytes go out in pieces this large at the most, so that the rate
# holds over short spans too.
RATED_PIECE = 64 * 1024
PACER_SLACK = 0.05

END, RESET = object(), object()


class Dropped:
    """Where a draining direction's bytes go once its receiver is gone: they
    take their time on the link and are lost."""

    def write(self, data):
        pass

    async def drain(self):
        pass


DROPPED = Dropped()


def parse_ports(text):
    ports = []
    for item in text.split(","):
        first, _, last = item.partition("-")
        ports.extend(range(int(first), int(last or first) + 1))
    return ports


def reset(writer):
    """Closes with a reset instead of an orderly end."""
    sock = writer.get_extra_info("socket")
    try:
        if sock is not None:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    writer.transport.abort()


class Pacer:
    """A rate of bytes a second: each piece has its time on the wire once
    the pieces before it have had theirs."""

    def __init__(self, rate):
        self.rate = rate
        self.free_at = 0.0

    def reserve(self, now, size):
        """When a piece of `size` bytes offered at `now` is through. A wait
        that overran is made good within PACER_SLACK."""
        self.free_at = max(now - PACER_SLACK, self.free_at) + size / self.rate
        return self.free_at


class Direction:
    """One direction of a relayed connection: what is read is written
    `delay` seconds later, in order, no faster than its pacers allow."""

    def __init__(self, delay, pacers=(), window=WINDOW_BYTES, drains=False):
        self.delay = delay
        self.pacers = [p for p in pacers if p is not None]
        self.window = window
        # Whether bytes that can no longer be delivered still cross the link
        # (dropped at its end) until the sender ends or resets.
        self.drains = drains
        self.queue = collections.deque()
        self.held = 0
        self.arrived = asyncio.Event()
        self.room = asyncio.Event()
        self.room.set()
        self.bytes = 0
        self.lines = 0

    def put(self, item):
        loop = asyncio.get_running_loop()
        self.queue.append((loop.time() + self.delay, item))
        if isinstance(item, bytes):
            self.held += len(item)
            self.bytes += len(item)
            self.lines += item.count(b"\n")
            if self.held >= self.window:
                self.room.clear()
        self.arrived.set()

    async def read_from(self, reader):
        while True:
            await self.room.wait()
            try:
                data = await reader.read(READ_CHUNK)
            except (ConnectionResetError, BrokenPipeError, OSError):
                self.put(RESET)
                return
            if not data:
                self.put(END)
                return
            self.put(data)

    async def write_to(self, writer_ready):
        """Delivers every item when it is due; False when the path broke."""
        loop = asyncio.get_running_loop()
        writer = None
        while True:
            while not self.queue:
                self.arrived.clear()
                await self.arrived.wait()
            due, item = self.queue[0]
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if writer is None:
                writer = await writer_ready
                if writer is None:
                    return False
            self.queue.popleft()
            if item is RESET:
                if writer is not DROPPED:
                    reset(writer)
                return False
            try:
                if item is END:
                    if writer is DROPPED:
                        return True
                    if writer.can_write_eof():
                        writer.write_eof()
                    await writer.drain()
                    return True
                await self.write_paced(writer, item)
            except (ConnectionResetError, BrokenPipeError, OSError):
                if not self.drains:
                    return False
                writer = DROPPED
            self.held -= len(item)
            if self.held < self.window:
                self.room.set()


    async def write_paced(self, writer, data):
        if not self.pacers:
            writer.write(data)
            await writer.drain()
            return
        loop = asyncio.get_running_loop()
        for start in range(0, len(data), RATED_PIECE):
            piece = data[start:start + RATED_PIECE]
            now = loop.time()
            # Through once the slowest of its rates lets it through.
            through = max(pacer.reserve(now, len(piece)) for pacer in self.pacers)
            await asyncio.sleep(through - now)
            writer.write(piece)
            await writer.drain()


class Relay:
    def __init__(self, args):
        self.upstream = args.upstream
        self.delay = args.delay_ms / 1000.0
        self.control_port = parse_ports(args.ports)[0]
        self.log = open(args.log, "a", buffering=1) if args.log else None
        # The link's pacers, one a direction, shared by every connection.
        self.link = [Pacer(args.rate) if args.rate else None for _ in range(2)]
        self.connection_rate = args.connection_rate
        self.drain_half_close = args.drain_half_close

    async def handle(self, client_reader, client_writer):
        port = client_writer.get_extra_info("sockname")[1]
        own = [Pacer(self.connection_rate) if self.connection_rate else None for _ in range(2)]
        window = WINDOW_BYTES
        if self.connection_rate:
            window = max(RATED_WINDOW_BYTES, int(4 * self.connection_rate * self.delay))
        up = Direction(self.delay, (own[0], self.link[0]), window)
        down = Direction(self.delay, (own[1], self.link[1]), window, self.drain_half_close)
        loop = asyncio.get_running_loop()
        server = loop.create_future()

        async def open_upstream():
            await asyncio.sleep(HANDSHAKE_TRIPS * self.delay)
            try:
                reader, writer = await asyncio.open_connection(self.upstream, port)
            except OSError:
                server.set_result(None)
                return None
            server.set_result(writer)
            return reader

        async def server_to_client():
            reader = await open_upstream()
            if reader is None:
                reset(client_writer)
                return False
            await down.read_from(reader)
            return True

        client_ready = loop.create_future()
        client_ready.set_result(client_writer)
        tasks = [
            asyncio.ensure_future(up.read_from(client_reader)),
            asyncio.ensure_future(up.write_to(server)),
            asyncio.ensure_future(server_to_client()),
            asyncio.ensure_future(down.write_to(client_ready)),
        ]
        # A broken path on either side ends both: the other end gets a reset.
        pending = set(tasks)
        while pending:
            done, pending = await asyncio.wait(pending, return_when=asyncio.FIRST_COMPLETED)
            if any(t.exception() is not None or t.result() is False for t in done):
                break
        for t in pending:
            t.cancel()
        await asyncio.gather(*pending, return_exceptions=True)
        server_writer = server.result() if server.done() else None
        for writer in (client_writer, server_writer):
            if writer is not None:
                if pending:
                    reset(writer)
                else:
                    writer.close()
        if self.log:
            kind = "control" if port == self.control_port else "data"
            self.log.write("%d %s %d %d %d\n" % (port, kind, up.bytes, down.bytes, up.lines))


async def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--listen", default="127.0.0.2")
    parser.add_argument("--upstream", default="127.0.0.1")
    parser.add_argument("--ports", required=True, help="the control port first, then ranges")
    parser.add_argument("--delay-ms", type=float, required=True, help="one way")
    parser.add_argument("--rate", type=float, help="bytes a second for all connections together")
    parser.add_argument("--connection-rate", type=float, help="bytes a second for each connection")
    parser.add_argument("--drain-half-close", action="store_true",
                        help="after a client's orderly end, the server's bytes still cross")
    parser.add_argument("--log")
    args = parser.parse_args()
    relay = Relay(args)
    servers = [await asyncio.start_server(relay.handle, args.listen, port, backlog=256,
                                          reuse_address=True)
               for port in parse_ports(args.ports)]
    stop = asyncio.get_running_loop().create_future()
    for sig in (signal.SIGTERM, signal.SIGINT):
        asyncio.get_running_loop().add_signal_handler(sig, stop.set_result, None)
    print("READY", flush=True)
    await stop
    for s in servers:
        s.close()


if __name__ == "__main__":
    asyncio.run(main())
    sys.exit(0)
