"""Writes a classic pcap of one G.729 call of HOURS hours, both directions (20 ms packets of two
frames, about 0.5 % lost, a few ms of arrival jitter), streamed to disk so that its length costs no
memory here: the input of report_memory.sh.

Usage: long_call_capture.py HOURS OUT.pcap"""
import struct, sys, random
hours = float(sys.argv[1]); out = sys.argv[2]
random.seed(1)
def frame(src, dst, sp, dp, rtp):
    udp = struct.pack('>HHHH', sp, dp, 8 + len(rtp), 0) + rtp
    ip = struct.pack('>BBHHHBBH4s4s', 0x45, 0, 20 + len(udp), 1, 0, 64, 17, 0, bytes(src), bytes(dst))
    return b'\x02\0\0\0\0\x02\x02\0\0\0\0\x01\x08\x00' + ip + udp
A = [198, 51, 100, 1]; B = [203, 0, 113, 2]
payloads = [bytes(random.getrandbits(8) for _ in range(20)) for _ in range(64)]
n_packets = int(hours * 3600 * 50)
with open(out, 'wb') as f:
    f.write(struct.pack('<IHHiIII', 0xa1b2c3d4, 2, 4, 0, 0, 65535, 1))
    t0 = 1767225600 * 1000000
    buf = []
    for n in range(n_packets):
        for d, (s, dd, sp, dp, ssrc, off) in enumerate(((A, B, 4000, 5000, 1, 0), (B, A, 5000, 4000, 2, 7000))):
            if (n * 7 + d) % 211 == 0: continue
            rtp = struct.pack('>BBHII', 0x80, 18, n & 0xffff, (160 * n) & 0xffffffff, ssrc) + payloads[(n + d) % 64]
            fr = frame(s, dd, sp, dp, rtp)
            t = t0 + n * 20000 + off + (n % 13) * 900
            buf.append(struct.pack('<IIII', t // 1000000, t % 1000000, len(fr), len(fr)) + fr)
        if len(buf) > 20000:
            f.write(b''.join(buf)); buf = []
    f.write(b''.join(buf))
