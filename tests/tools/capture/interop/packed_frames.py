"""Writes the frames of a .bit file packed as an RTP depayloader writes them: each speech frame's
10 bytes and each SID frame's 2 bytes in order, untransmitted frames nothing.

Usage: packed_frames.py IN.bit OUT"""
import struct
import sys


def main():
    data = open(sys.argv[1], "rb").read()
    out = bytearray()
    offset = 0
    while offset + 4 <= len(data):
        sync, size = struct.unpack_from("<HH", data, offset)
        words = struct.unpack_from("<%dH" % size, data, offset + 4)
        offset += 4 + 2 * size
        if sync != 0x6B21 or size == 0:
            continue
        bits = [1 if w == 0x0081 else 0 for w in words[: 80 if size == 80 else 15]]
        length = 10 if size == 80 else 2
        bits += [0] * (8 * length - len(bits))
        out += bytes(int("".join(map(str, bits[8 * i : 8 * i + 8])), 2) for i in range(length))
    open(sys.argv[2], "wb").write(out)


if __name__ == "__main__":
    main()
