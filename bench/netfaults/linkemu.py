#!/usr/bin/python3
"""A user-space stand-in for `tc netem` between two network namespaces, for kernels that lack
the netem qdisc: a TCP relay that carries each connection over an emulated link.

    linkemu.py --map 127.0.0.1:8470=10.77.0.2:8470 --delay 2 --loss 0.05 --rate 50000

Every byte crosses a link with a fixed one-way delay (each direction), a shared rate in bits
per second (each direction), and a loss rate: a lost segment is sent again after a
retransmission time-out, as TCP would, and holds back the segments behind it on its
connection. With --fault-every N, every Nth connection meets --fault after --fault-after
bytes of its reply: `cut` closes it (a server that cuts connections mid-reply), `stall` keeps
it open and sends nothing more (a server that hangs).
"""
import argparse
import asyncio
import random
import signal
import sys
import time

SEGMENT = 1448  # bytes of payload in one TCP segment on an Ethernet path


class Link:
    """One direction of the emulated link: serialisation at `rate`, then `delay`."""

    def __init__(self, delay, loss, rate, rng):
        self.delay, self.loss, self.rate, self.rng = delay, loss, rate, rng
        self.busy_until = 0.0
        self.segments = 0
        self.lost = 0

    def _send_time(self, size):
        return size * 8.0 / self.rate if self.rate > 0 else 0.0

    def schedule(self, size, not_before):
        """Arrival time of a segment of `size` bytes handed to the link now."""
        now = time.monotonic()
        self.segments += 1
        start = max(now, self.busy_until)
        self.busy_until = start + self._send_time(size)
        arrival = self.busy_until + self.delay
        while self.loss > 0 and self.rng.random() < self.loss:
            # Lost: the sender notices after a retransmission time-out (a round trip plus
            # Linux's 200 ms floor) and sends it again through the same link.
            self.lost += 1
            rto = max(1.0, 2 * self.delay + 0.2)
            start = max(self.busy_until + rto, self.busy_until)
            self.busy_until = start + self._send_time(size)
            arrival = self.busy_until + self.delay
        return max(arrival, not_before)  # in order on its connection


class Relay:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.up = Link(args.delay, args.loss, args.rate, self.rng)
        self.down = Link(args.delay, args.loss, args.rate, self.rng)
        self.connections = 0
        self.cuts = 0

    async def pipe(self, reader, writer, link, cut_after=None, on_cut=None):
        last = 0.0
        sent = 0
        pending = []
        try:
            while True:
                data = await reader.read(SEGMENT)
                if not data:
                    break
                for i in range(0, len(data), SEGMENT):
                    seg = data[i:i + SEGMENT]
                    if cut_after is not None and sent + len(seg) > cut_after:
                        seg = seg[:max(0, cut_after - sent)]
                    last = link.schedule(len(seg), last) if seg else last
                    pending.append(asyncio.ensure_future(self._deliver(writer, seg, last)))
                    sent += len(seg)
                    if cut_after is not None and sent >= cut_after:
                        await asyncio.gather(*pending)
                        if on_cut:
                            on_cut()
                        return
            await asyncio.gather(*pending)
            # The end of the stream travels the link too.
            await asyncio.sleep(max(0.0, link.schedule(0, last) - time.monotonic()))
            if writer.can_write_eof():
                writer.write_eof()
        except (ConnectionError, OSError):
            pass

    async def _deliver(self, writer, seg, at):
        await asyncio.sleep(max(0.0, at - time.monotonic()))
        if seg and not writer.is_closing():
            writer.write(seg)
            try:
                await writer.drain()
            except (ConnectionError, OSError):
                pass

    async def handle(self, client_reader, client_writer, target):
        self.connections += 1
        number = self.connections
        cut = self.args.fault_every and number % self.args.fault_every == 0
        # The handshake crosses the link once each way before any data can follow.
        await asyncio.sleep(2 * self.args.delay)
        try:
            up_reader, up_writer = await asyncio.open_connection(*target)
        except OSError:
            client_writer.close()
            return
        done = False

        def close_all():
            nonlocal done
            if done:
                return
            done = True
            self.cuts += 1 if cut and self.args.fault == 'cut' else 0
            for w in (client_writer, up_writer):
                try:
                    w.close()
                except Exception:
                    pass

        a = asyncio.ensure_future(self.pipe(client_reader, up_writer, self.up))
        b = asyncio.ensure_future(self.pipe(up_reader, client_writer, self.down,
                                            cut_after=self.args.fault_after if cut else None,
                                            on_cut=close_all if self.args.fault == 'cut' else None))
        if cut and self.args.fault == 'stall':
            await b  # the reply stops here; the connection stays open until the client gives up
            self.cuts += 1
            await a  # until the client gives up and closes
        else:
            await asyncio.wait([a, b], return_when=asyncio.ALL_COMPLETED if not cut else asyncio.FIRST_COMPLETED)
        close_all()

    async def main(self):
        servers = []
        for m in self.args.map:
            listen, target = m.split('=')
            lh, lp = listen.rsplit(':', 1)
            th, tp = target.rsplit(':', 1)
            srv = await asyncio.start_server(
                lambda r, w, t=(th, int(tp)): self.handle(r, w, t), lh, int(lp))
            servers.append(srv)
        print('linkemu: ready', flush=True)
        stop = asyncio.Event()
        loop = asyncio.get_running_loop()
        for s in (signal.SIGTERM, signal.SIGINT):
            loop.add_signal_handler(s, stop.set)
        await stop.wait()
        print('linkemu: connections %d, spoiled %d, segments up %d (lost %d), down %d (lost %d)' % (
            self.connections, self.cuts, self.up.segments, self.up.lost, self.down.segments, self.down.lost),
            file=sys.stderr, flush=True)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument('--map', action='append', required=True, help='LISTEN_HOST:PORT=TARGET_HOST:PORT')
    p.add_argument('--delay', type=float, default=0.0, help='one-way delay in seconds, each direction')
    p.add_argument('--loss', type=float, default=0.0, help='segment loss rate, each direction')
    p.add_argument('--rate', type=float, default=0.0, help='bits per second, each direction (0: unlimited)')
    p.add_argument('--fault', choices=['cut', 'stall'], default='cut')
    p.add_argument('--fault-every', type=int, default=0, help='spoil every Nth connection mid-reply')
    p.add_argument('--fault-after', type=int, default=400, help='reply bytes let through before the fault')
    p.add_argument('--seed', type=int, default=4)
    asyncio.run(Relay(p.parse_args()).main())


if __name__ == '__main__':
    main()
