"""Fixtures of the Python suites: the build's g729 tool, real speech, and the serial .bit format as the
tool writes it (read here only to compare with the tool; the package itself binds the tool's reader)."""

import os
import pathlib
import struct
import subprocess

import numpy as np
import pytest

SPEECH_DIR = pathlib.Path(os.environ.get("G729_SPEECH_DIR", "/usr/share/codec2/raw"))
SYNC_GOOD = 0x6B21
BIT_ONE, BIT_ZERO = 0x0081, 0x007F


@pytest.fixture(scope="session")
def tool():
    path = os.environ.get("G729_TOOL")
    if not path or not os.access(path, os.X_OK):
        pytest.skip("G729_TOOL does not name the build's g729 tool")
    return path


def run_tool(tool, *args):
    """Runs the tool quietly; fails the test with its stderr when it fails."""
    done = subprocess.run([tool, "-q", *map(str, args)], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, f"g729 {' '.join(map(str, args))} failed: {done.stderr}"
    return done


def speech(name):
    path = SPEECH_DIR / name
    if not path.exists():
        pytest.skip(f"{path} is missing (Debian's codec2-examples)")
    return np.fromfile(path, dtype="<i2").astype(np.int16)


def read_bit_file(path):
    """The frames of a .bit file: bytes of 10 or 2, or None for a frame not sent or a bad one."""
    data = pathlib.Path(path).read_bytes()
    words = struct.unpack(f"<{len(data) // 2}H", data)
    frames, at = [], 0
    while at < len(words):
        sync, size = words[at], words[at + 1]
        bits = words[at + 2 : at + 2 + size]
        at += 2 + size
        if sync != SYNC_GOOD or size == 0:
            frames.append(None)
            continue
        value = bytearray((size + 7) // 8)
        for i, word in enumerate(bits):
            if word == BIT_ONE:
                value[i // 8] |= 0x80 >> (i % 8)
        frames.append(bytes(value))
    return frames


def write_bit_file(path, frames):
    """Writes speech frames (10 bytes) as a .bit file; None becomes a frame with a bad sync word."""
    words = []
    for frame in frames:
        if frame is None:
            words += [0x6B20, 80] + [BIT_ZERO] * 80
            continue
        assert len(frame) == 10
        bits = [(frame[i // 8] >> (7 - i % 8)) & 1 for i in range(80)]
        words += [SYNC_GOOD, 80] + [BIT_ONE if b else BIT_ZERO for b in bits]
    pathlib.Path(path).write_bytes(struct.pack(f"<{len(words)}H", *words))


def read_raw(path):
    return np.fromfile(path, dtype="<i2").astype(np.int16)


def merge_captures(first, second, out):
    """One classic pcap holding the packets of two, in capture-time order (both as the tool writes them)."""
    def records(path):
        data = pathlib.Path(path).read_bytes()
        header, at, found = data[:24], 24, []
        while at < len(data):
            seconds, fraction, kept, _ = struct.unpack_from("<IIII", data, at)
            found.append(((seconds, fraction), data[at : at + 16 + kept]))
            at += 16 + kept
        return header, found

    header, a = records(first)
    header_b, b = records(second)
    assert header == header_b
    merged = sorted(a + b, key=lambda r: r[0])  # stable: the first file's packet first on a tie
    pathlib.Path(out).write_bytes(header + b"".join(r for _, r in merged))


@pytest.fixture(scope="session")
def captures(tool, tmp_path_factory):
    """Captures made by the tool from real speech: name -> (path, tool arguments)."""
    where = tmp_path_factory.mktemp("captures")
    made = {}

    def make(name, speech_name, *args):
        raw = where / f"{name}.raw"
        speech(speech_name).astype("<i2").tofile(raw)
        run_tool(tool, "encode", *args, raw, where / f"{name}.pcap")
        made[name] = where / f"{name}.pcap"

    make("plain", "hts1a.raw")
    make("dtx", "kristoff.raw", "--dtx")
    make("dtx_lossy", "hts2a.raw", "--dtx", "--loss", "8", "--seed", "3")
    make("ptime30_lossy", "cq_ref.raw", "--ptime", "30", "--loss", "5", "--seed", "2")
    make("answer", "ve9qrp_10s.raw", "--dtx", "--src", "192.0.2.2:16386", "--dst", "192.0.2.1:16384",
         "--ssrc", "0x1234ABCD", "--start", "0.35")
    merge_captures(made["dtx"], made.pop("answer"), where / "call.pcap")
    made["call"] = where / "call.pcap"
    return made
