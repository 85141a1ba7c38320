"""RTP packet captures (pcap, pcapng) through the g729 tool's capture and analysis libraries.

    cap = g729.Capture("call.pcap")
    for stream in cap.g729_streams:            # dicts: the fields of `g729 streams --json`
        audio = cap.decode(stream)             # numpy int16 at 8000 Hz, as `g729 decode --stream N`
    report = cap.analyse()                     # the call analysis of `g729 report --json`
    heard = report.heard(1)                    # a direction as heard through the playout buffer

Streams are numbered from 1, as the tool's ``--stream`` numbers them; the methods take that number or
a stream's dict. The capture is scanned once when opened and read again for each stream asked about,
so memory follows the answer, not the capture's length.
"""

import json
from typing import NamedTuple

from . import _g729


class PlacedFrames(NamedTuple):
    """A stream's frames, one per 10 ms slot from its first packet to its last: bytes of 10 (speech) or
    2 (SID), b"" where the sender sent nothing (silence), None where frames were lost or damaged."""

    frames: list
    start_time: float  # capture time of frame 0, seconds since 1970 (UTC)
    events: list  # what the network did to the stream (the first ones): dicts with "kind", "packet", ...
    event_count: int  # all of them


class CallAnalysis:
    """The call analysis of a capture: ``document`` is the dict `g729 report --json` writes (with the
    players' file names null), ``streams`` and ``calls`` its lists; ``heard(s)`` and ``delivered(s)``
    a G.729 direction's audio as the playout buffer played it and as the network delivered it."""

    def __init__(self, document, heard, delivered):
        self.document = document
        self.streams = document["streams"]
        self.calls = document["calls"]
        self._heard, self._delivered = heard, delivered

    def _audio(self, table, stream):
        index = stream["index"] if isinstance(stream, dict) else int(stream)
        if index not in table:
            raise IndexError(f"stream {index} has no decoded audio (not G.729, or no packet)")
        return table[index]

    def heard(self, stream):
        return self._audio(self._heard, stream)

    def delivered(self, stream):
        return self._audio(self._delivered, stream)


class Capture:
    """A capture's streams: ``streams`` (list of dicts), and the rest of `g729 streams --json` as
    attributes: ``linktype``, ``packets``, ``rtp``, ``other`` (counts of what was not RTP) and ``stopped``
    (None, or where a damaged capture stopped making sense).

    Capture(path, port=None, payload_type=None, keep_partial=False): ``port`` keeps only UDP to or from
    that port; ``payload_type`` is G.729 whatever else says (default 18); a capture damaged midway is
    refused (g729.FileError) unless ``keep_partial``, which keeps the packets before the damage."""

    def __init__(self, path, port=None, payload_type=None, keep_partial=False):
        self.path = str(path)
        self._payload_type_given = payload_type is not None
        self._capture = _g729._open_capture(self.path, port, 18 if payload_type is None else payload_type,
                                            keep_partial)
        table = json.loads(self._capture.streams_json())
        self.streams = table.pop("streams")
        self.linktype = table.get("linktype")
        self.packets = table.get("packets")
        self.rtp = table.get("rtp")
        self.other = table.get("other")
        self.stopped = table.get("stopped")

    def __repr__(self):
        return f"g729.Capture({self.path!r}: {len(self.streams)} streams, {self.packets} packets)"

    @property
    def g729_streams(self):
        """The streams decoded as G.729."""
        return [s for s in self.streams if s["g729"]]

    def _index(self, stream):
        return stream["index"] if isinstance(stream, dict) else int(stream)

    def frames(self, stream):
        """The stream's frames placed as `g729 decode` places them (a PlacedFrames)."""
        frames, start_ns, events, count = self._capture.placed_frames(self._index(stream))
        return PlacedFrames(frames, start_ns / 1e9, events, count)

    def decode(self, stream):
        """The stream decoded with a decoder of its own: numpy int16, 8000 Hz, as `g729 decode` gives it."""
        samples, _ = self._capture.decode(self._index(stream))
        return samples

    def start_time(self, stream):
        """Capture time of the stream's first frame, seconds since 1970 (UTC)."""
        return self.frames(stream).start_time

    def packets_of(self, stream):
        """The stream's packets in arrival order, a numpy array per field: "number" (in the capture,
        from 1), "time" (capture time, seconds since 1970), "capture_ns", "sequence", "timestamp",
        "marker", "payload_bytes" (as sent; "cut" when the snap length cut it) and "jitter_ms", the
        RFC 3550 interarrival jitter after the packet."""
        packets = self._capture.packets(self._index(stream))
        packets["time"] = packets["capture_ns"] / 1e9
        return packets

    def jitter(self, stream):
        """(capture times in seconds since 1970, jitter in ms after each packet), numpy arrays; the last
        value is the stream's "jitter_ms"."""
        packets = self.packets_of(stream)
        return packets["time"], packets["jitter_ms"]

    def analyse(self, buffer="adaptive", buffer_ms=60.0, network_delay_ms=None, placement="auto"):
        """The call analysis (a CallAnalysis), as `g729 report --json` with the same settings: the
        playout buffer "adaptive" or "fixed" at ``buffer_ms``, a one-way ``network_delay_ms`` (else
        from RTCP, else assumed 0), ``placement`` "auto", "timestamp" or "sequence"."""
        document, heard, delivered = self._capture.analyse(buffer, float(buffer_ms), network_delay_ms, placement,
                                                           self._payload_type_given)
        return CallAnalysis(json.loads(document), heard, delivered)
