"""Sends the UDP payloads of a classic pcap (Ethernet, IPv4) to HOST:PORT on this machine, paced,
at most COUNT packets and 30 seconds, once the receiver's socket is bound."""
import socket
import struct
import sys
import time


def udp_payloads(path):
    with open(path, "rb") as f:
        data = f.read()
    magic = struct.unpack_from("<I", data, 0)[0]
    if magic != 0xA1B2C3D4:
        raise SystemExit("not a little-endian microsecond pcap")
    offset = 24
    while offset + 16 <= len(data):
        _, _, caplen, _ = struct.unpack_from("<IIII", data, offset)
        frame = data[offset + 16 : offset + 16 + caplen]
        offset += 16 + caplen
        ihl = (frame[14] & 0x0F) * 4
        udp = 14 + ihl
        yield frame[udp + 8 :]


def wait_bound(port, deadline):
    wanted = ":%04X " % port
    while time.monotonic() < deadline:
        with open("/proc/net/udp") as table:
            if any(wanted in line.split(None, 3)[1] + " " for line in table.readlines()[1:]):
                return
        time.sleep(0.05)
    raise SystemExit("the receiver never bound port %d" % port)


def main():
    path, host, port, count = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    if not host.startswith("127."):
        raise SystemExit("replays go to loopback only")
    deadline = time.monotonic() + 30
    wait_bound(port, deadline)
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sent = 0
    for payload in udp_payloads(path):
        if sent == count or time.monotonic() > deadline:
            break
        sender.sendto(payload, (host, port))
        sent += 1
        time.sleep(0.002)
    print("replayed %d packets to %s:%d" % (sent, host, port))


if __name__ == "__main__":
    main()
