"""A UDP relay on 127.0.0.1 that injects network faults between a sender and its receiver: it drops
the packets it is told to, holds others back by a given time (so later ones overtake them), and can
pace what it forwards at a fixed interval. Bounded: it ends after the packets it expects, or at its
time limit.

Usage: fault_relay.py LISTEN_PORT FORWARD_PORT PACKETS [--drop I,J,...] [--delay I:MS,...]
                      [--pace MS] [--timeout S]
Packet indexes count from 0 in the order the relay receives them."""
import argparse
import heapq
import socket
import sys
import time


def index_list(text):
    return {int(i) for i in text.split(",") if i}


def delay_list(text):
    delays = {}
    for item in filter(None, text.split(",")):
        index, ms = item.split(":")
        delays[int(index)] = float(ms) / 1000.0
    return delays


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("listen", type=int)
    parser.add_argument("forward", type=int)
    parser.add_argument("packets", type=int)
    parser.add_argument("--drop", type=index_list, default=set())
    parser.add_argument("--delay", type=delay_list, default={})
    parser.add_argument("--pace", type=float, default=0.0)
    parser.add_argument("--timeout", type=float, default=60.0)
    args = parser.parse_args()

    inbound = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    inbound.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
    inbound.bind(("127.0.0.1", args.listen))
    outbound = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    deadline = time.monotonic() + args.timeout
    pending = []  # (send time, index, bytes)
    received = 0
    last_paced = 0.0
    while time.monotonic() < deadline and (received < args.packets or pending):
        wait = 0.05
        if pending:
            wait = max(0.0, min(wait, pending[0][0] - time.monotonic()))
        inbound.settimeout(wait if received < args.packets else 0.0001)
        try:
            data = inbound.recv(65535)
            now = time.monotonic()
            index = received
            received += 1
            if index not in args.drop:
                at = now
                if args.pace > 0.0:
                    at = max(now, last_paced + args.pace / 1000.0)
                    last_paced = at
                heapq.heappush(pending, (at + args.delay.get(index, 0.0), index, data))
        except (socket.timeout, BlockingIOError):
            pass
        now = time.monotonic()
        while pending and pending[0][0] <= now:
            _, _, data = heapq.heappop(pending)
            outbound.sendto(data, ("127.0.0.1", args.forward))
    if received < args.packets:
        print("relay: %d of %d packets came" % (received, args.packets), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
