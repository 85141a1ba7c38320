#!/usr/bin/env python3
"""A bounded UDP relay on 127.0.0.1 that loses chosen packets on the way, as a network would.

Usage: relay.py LISTEN_PORT FORWARD_PORT PACKETS DROPPED_INDICES LOG [TIMEOUT_SECONDS]
Forwards the first PACKETS datagrams that reach LISTEN_PORT to FORWARD_PORT, except those whose index (from 0)
is in the comma-separated DROPPED_INDICES, and writes one line per dropped packet to LOG: its RTP timestamp
minus the first packet's, and its payload length. Ends after PACKETS datagrams, or TIMEOUT_SECONDS of quiet.
"""
import socket
import struct
import sys


def main():
    listen_port, forward_port, packets = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    dropped = {int(i) for i in sys.argv[4].split(",") if i}
    log_path = sys.argv[5]
    timeout = float(sys.argv[6]) if len(sys.argv) > 6 else 30.0
    inbound = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    inbound.bind(("127.0.0.1", listen_port))
    inbound.settimeout(timeout)
    outbound = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    first_timestamp = None
    with open(log_path, "w") as log:
        for index in range(packets):
            try:
                datagram = inbound.recv(2048)
            except socket.timeout:
                print(f"relay: only {index} of {packets} packets came", file=sys.stderr)
                return 1
            timestamp = struct.unpack("!I", datagram[4:8])[0]
            if first_timestamp is None:
                first_timestamp = timestamp
            if index in dropped:
                header = 12 + 4 * (datagram[0] & 0x0F)
                log.write(f"{(timestamp - first_timestamp) % 2**32} {len(datagram) - header}\n")
                continue
            outbound.sendto(datagram, ("127.0.0.1", forward_port))
    return 0


if __name__ == "__main__":
    sys.exit(main())
