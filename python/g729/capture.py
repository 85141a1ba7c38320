"""RTP packet captures (pcap, pcapng) through the g729 tool's capture library.

    cap = g729.Capture("call.pcap")
    for stream in cap.streams:                 # dicts: the fields of `g729 streams --json`
        audio = cap.decode(stream)             # numpy int16 at 8000 Hz, frames placed by RTP timestamp

Streams are numbered from 1, as the tool's ``--stream`` numbers them; the methods take that number or
a stream's dict. ``decode`` gives what ``g729 decode --stream N`` writes.
"""

import json
from typing import NamedTuple

from . import _g729


class PlacedFrames(NamedTuple):
    """A stream's frames, one per 10 ms slot from its first packet to its last: bytes of 10 (speech) or
    2 (SID), b"" where the sender sent nothing (silence), None where frames were lost or damaged."""

    frames: list
    start_time: float  # capture time of frame 0, seconds since 1970 (UTC)
    events: list  # what the network did to the stream: dicts with "kind", "packet", ...


class Capture:
    """A capture read whole: ``streams`` (list of dicts), ``packets``, ``rtp``, ``other`` (counts of what
    was not RTP), ``linktype`` and ``warning`` (None, or why the file ended early).

    Capture(path, port=None, payload_type=18): ``port`` keeps only UDP to or from that port;
    ``payload_type`` is the one decoded as G.729 (a stream's "g729" field)."""

    def __init__(self, path, port=None, payload_type=18):
        self.path = str(path)
        self._capture = _g729._read_capture(self.path, port, payload_type)
        table = json.loads(self._capture.streams_json())
        self.streams = table.pop("streams")
        self.linktype = table["linktype"]
        self.packets = table["packets"]
        self.rtp = table["rtp"]
        self.other = table["other"]
        self.warning = table["warning"]

    def __repr__(self):
        return f"g729.Capture({self.path!r}: {len(self.streams)} streams, {self.packets} packets)"

    @property
    def g729_streams(self):
        """The streams of the G.729 payload type."""
        return [s for s in self.streams if s["g729"]]

    def _index(self, stream):
        return stream["index"] if isinstance(stream, dict) else int(stream)

    def frames(self, stream):
        """The stream's frames placed by RTP timestamp (a PlacedFrames)."""
        frames, start_ns, events = self._capture.placed_frames(self._index(stream))
        return PlacedFrames(frames, start_ns / 1e9, events)

    def decode(self, stream):
        """The stream decoded with a decoder of its own: numpy int16, 8000 Hz, as `g729 decode` gives it."""
        samples, _ = self._capture.decode(self._index(stream))
        return samples

    def packets_of(self, stream):
        """The stream's packets in arrival order, a numpy array per field: "number" (in the capture,
        from 1), "time" (capture time, seconds since 1970), "capture_ns", "sequence", "timestamp",
        "marker", "payload_bytes" (as sent; the snap length may have cut it: "cut")."""
        packets = self._capture.packets(self._index(stream))
        packets["time"] = packets["capture_ns"] / 1e9
        return packets

    def jitter(self, stream):
        """The RFC 3550 interarrival jitter estimate after each packet (in arrival order, copies left
        out, from the second packet on): (capture times in seconds since 1970, jitter in ms), numpy
        arrays; the last value is the stream's "jitter_ms"."""
        capture_ns, jitter_ms = self._capture.jitter(self._index(stream))
        return capture_ns / 1e9, jitter_ms

    def start_time(self, stream):
        """Capture time of the stream's first frame, seconds since 1970 (UTC)."""
        _, start_ns, _ = self._capture.placed_frames(self._index(stream))
        return start_ns / 1e9
