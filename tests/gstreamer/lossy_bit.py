#!/usr/bin/env python3
"""Writes the .bit file of a coded stream with the frames of dropped packets marked lost (bad sync word).

Usage: lossy_bit.py FRAMES OUT.bit DROPPED_LOG
FRAMES is a .g729 file (10-byte frames back to back) or a .bit file (any frame kinds, as `g729 encode --dtx`
writes). DROPPED_LOG has a line per dropped packet: its RTP timestamp from the stream's first (80 a frame) and
its payload length (a frame per 10 bytes or part of them: 2 is a SID, 12 a speech frame and a SID), as relay.py
writes it.
"""
import struct
import sys


def frames_of_g729(data):
    """The .bit words of each 10-byte frame."""
    for index in range(len(data) // 10):
        frame = data[10 * index:10 * index + 10]
        words = b"".join(struct.pack("<H", 0x0081 if frame[bit // 8] & (0x80 >> bit % 8) else 0x007F)
                         for bit in range(80))
        yield struct.pack("<HH", 0x6B21, 80) + words


def frames_of_bit(data):
    """Each frame of a .bit file, as it is there."""
    offset = 0
    while offset + 4 <= len(data):
        size = struct.unpack_from("<H", data, offset + 2)[0]
        yield data[offset:offset + 4 + 2 * size]
        offset += 4 + 2 * size


def main():
    source, out_path, log_path = sys.argv[1], sys.argv[2], sys.argv[3]
    data = open(source, "rb").read()
    frames = list(frames_of_bit(data) if source.endswith(".bit") else frames_of_g729(data))
    lost = set()
    for line in open(log_path):
        timestamp, length = (int(word) for word in line.split())
        first = timestamp // 80
        lost.update(range(first, first + (length + 9) // 10))
    with open(out_path, "wb") as out:
        for index, frame in enumerate(frames):
            out.write(struct.pack("<HH", 0x6B20, 0) if index in lost else frame)
    print(f"lossy_bit: {len(frames)} frames, {len(lost)} lost")


if __name__ == "__main__":
    main()
