"""Reads a classic pcap of one RTP stream over Ethernet/IPv4/UDP (as tcpdump writes on lo, link
type NULL/Ethernet/Linux cooked) with nothing but the standard library, and prints its RFC 3550
interarrival jitter at the end and its largest value, in ms, as JSON: a figure to hold the report's
against that no code of ours computed.

Usage: rtp_jitter.py CAPTURE"""
import json
import struct
import sys


def packets(path):
    with open(path, "rb") as f:
        data = f.read()
    magic = struct.unpack("<I", data[:4])[0]
    order = "<" if magic in (0xA1B2C3D4, 0xA1B23C4D) else ">"
    nano = struct.unpack(order + "I", data[:4])[0] == 0xA1B23C4D
    linktype = struct.unpack(order + "I", data[20:24])[0]
    link = {0: 4, 1: 14, 113: 16, 276: 20}[linktype]
    offset = 24
    while offset + 16 <= len(data):
        seconds, fraction, caplen, _ = struct.unpack(order + "IIII", data[offset:offset + 16])
        frame = data[offset + 16:offset + 16 + caplen]
        offset += 16 + caplen
        ip = frame[link:]
        header = (ip[0] & 15) * 4
        udp = ip[header:]
        rtp = udp[8:]
        if len(rtp) < 12 or rtp[0] >> 6 != 2:
            continue
        timestamp = struct.unpack(">I", rtp[4:8])[0]
        yield seconds + fraction / (1e9 if nano else 1e6), timestamp


def main():
    jitter = 0.0
    largest = 0.0
    previous = None
    for arrival, timestamp in packets(sys.argv[1]):
        units = arrival * 8000.0
        if previous is not None:
            sent = (timestamp - previous[1] + (1 << 31)) % (1 << 32) - (1 << 31)
            d = (units - previous[0]) - sent
            jitter += (abs(d) - jitter) / 16.0
            largest = max(largest, jitter)
        previous = (units, timestamp)
    print(json.dumps({"last_ms": jitter / 8.0, "max_ms": largest / 8.0}))


if __name__ == "__main__":
    main()
