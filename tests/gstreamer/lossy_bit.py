#!/usr/bin/env python3
"""Writes the .bit file of a .g729 stream with the frames of dropped packets marked lost (bad sync word).

Usage: lossy_bit.py FRAMES.g729 DROPPED_LOG OUT.bit
DROPPED_LOG has a line per dropped packet: its RTP timestamp from the stream's first (80 a frame) and its
payload length (10 bytes a frame), as relay.py writes it.
"""
import struct
import sys


def main():
    data = open(sys.argv[1], "rb").read()
    lost = set()
    for line in open(sys.argv[2]):
        timestamp, length = (int(word) for word in line.split())
        first = timestamp // 80
        lost.update(range(first, first + (length + 9) // 10))
    out = bytearray()
    for index in range(len(data) // 10):
        frame = data[10 * index:10 * index + 10]
        if index in lost:
            out += struct.pack("<HH", 0x6B20, 0)
            continue
        out += struct.pack("<HH", 0x6B21, 80)
        for bit in range(80):
            out += struct.pack("<H", 0x0081 if frame[bit // 8] & (0x80 >> bit % 8) else 0x007F)
    open(sys.argv[3], "wb").write(out)
    print(f"lossy_bit: {len(data) // 10} frames, {len(lost)} lost")


if __name__ == "__main__":
    main()
