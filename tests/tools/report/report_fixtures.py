"""The report documents the page is tried on, written here by hand after the report's field reference
(tools/report/REPORT_JSON.md) rather than produced by the analysis, so that the page is held to the document's
contract and not to one program's output.

Each fixture is a call a VoIP engineer would meet: a clean call, a lossy and jittery one with faults of every
kind, both directions of a call as a pair, a one-hour call whose series are at their full 4096 bins, and one
whose fields are mostly null (not known). The series are synthetic but shaped like the real thing: talkspurts
and pauses, a 20 ms packet clock with jitter, loss bursts where the faults list says. Deterministic: a seeded
generator, so a page looks the same on every run.
"""

import base64
import io
import json
import math
import random
import struct
import wave

MAX_BINS = 4096


def talk_pattern(seconds, rng, speech=(0.8, 3.5), pause=(0.4, 2.0)):
    """Alternating talkspurts and pauses as (start, end) of each talkspurt."""
    spurts, t = [], rng.uniform(0.2, 0.8)
    while t < seconds:
        end = min(seconds, t + rng.uniform(*speech))
        spurts.append((t, end))
        t = end + rng.uniform(*pause)
    return spurts


def in_spurt(spurts, t):
    return any(a <= t < b for a, b in spurts)


def bounded(n_wanted, bin_s):
    """The bin count and length: a series that would be longer than the bound fills it exactly, the most
    a page can be given (the analysis merges pairs, which leaves between half and all of the bound)."""
    if n_wanted <= MAX_BINS:
        return n_wanted, bin_s
    return MAX_BINS, n_wanted * bin_s / MAX_BINS


def waveform(seconds, spurts, rng, bin_s=0.01):
    n, bin_s = bounded(int(math.ceil(seconds / bin_s)), bin_s)
    lo, hi = [], []
    for i in range(n):
        t = i * bin_s
        level = 0.004 + (rng.uniform(0.15, 0.55) * abs(math.sin(t * 7.0)) if in_spurt(spurts, t) else 0.0)
        hi.append(round(level * rng.uniform(0.7, 1.0), 4))
        lo.append(round(-level * rng.uniform(0.7, 1.0), 4))
    return {"bin_s": bin_s, "min": lo, "max": hi}


def spectrogram(seconds, spurts, rng, bin_s=0.02, bands=64, db_min=-90, db_max=0):
    n, bin_s = bounded(int(math.ceil(seconds / bin_s)), bin_s)
    columns = []
    for i in range(n):
        t = i * bin_s
        talking = in_spurt(spurts, t)
        pitch = 110 + 30 * math.sin(t * 1.3)
        column = bytearray()
        for b in range(bands):
            hz = (b + 0.5) * 4000 / bands
            db = -78 + rng.uniform(-4, 4)  # the comfort noise floor
            if talking:
                # Voiced speech: pitch harmonics under three drifting formants, falling with frequency.
                formants = (500 + 200 * math.sin(t * 3), 1500 + 400 * math.sin(t * 2.1), 2600)
                shape = max(math.exp(-((hz - f) / 260.0) ** 2) for f in formants)
                harmonic = 0.5 + 0.5 * math.cos(2 * math.pi * hz / pitch)
                db = max(db, -12 - hz / 160 + 14 * shape + 6 * harmonic + rng.uniform(-3, 3))
            level = (db - db_min) / (db_max - db_min)
            column.append(max(0, min(255, int(round(level * 255)))))
        columns.append(base64.b64encode(bytes(column)).decode("ascii"))
    return {"bin_s": bin_s, "bands": bands, "max_hz": 4000, "db_min": db_min, "db_max": db_max, "columns": columns}


def timeline(seconds, rng, start=0.0, bin_s=0.1, jitter_ms=1.0, losses=(), lates=(), spikes=()):
    """Per bin: mean inter-arrival delta, jitter, lost and late counts. losses and lates are (t, count);
    spikes (t, ms) add delay that the delta and jitter curves show."""
    n, bin_s = bounded(int(math.ceil(seconds / bin_s)), bin_s)
    t_axis, delta, jitter, lost, late = [], [], [], [], []
    j = 0.0
    for i in range(n):
        t = start + i * bin_s
        spike = sum(ms * math.exp(-abs(t - at) * 4) for at, ms in spikes)
        d = 20.0 + rng.gauss(0, jitter_ms) + spike * (1 if rng.random() < 0.5 else -0.6)
        j += (abs(d - 20.0) - j) / 16.0
        t_axis.append(round(t, 4))
        delta.append(round(max(0.0, d), 2))
        jitter.append(round(j, 3))
        lost.append(0)
        late.append(0)
    for events, counts in ((losses, lost), (lates, late)):
        for at, c in events:
            counts[min(n - 1, max(0, int((at - start) / bin_s + 1e-9)))] += c
    return {"bin_s": bin_s, "t": t_axis, "delta_ms": delta, "jitter_ms": jitter, "lost": lost, "late": late}


def wav_bytes(seconds, rng, rate=8000, channels=1):
    """A short speech-like tone burst, for the players (the same in every channel)."""
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        frames = bytearray()
        for i in range(int(seconds * rate)):
            t = i / rate
            v = 0.3 * math.sin(2 * math.pi * 180 * t) * (0.5 + 0.5 * math.sin(2 * math.pi * 2 * t)) + rng.uniform(-0.01, 0.01)
            frames += struct.pack("<h", int(v * 32767)) * channels
        w.writeframes(bytes(frames))
    return out.getvalue()


def data_uri(wav):
    return "data:audio/wav;base64," + base64.b64encode(wav).decode("ascii")


def stream(index, call, direction, ssrc, source, destination, seconds, rng, start=0.0, first_utc="2027-01-03T06:00:00Z",
           losses=(), lates=(), spikes=(), events=(), score=None, heard=None, delivered=None, ts_fault="none",
           ts_fault_count=0, jitter_ms=1.0):
    spurts = talk_pattern(seconds, rng)
    lost = sum(c for _, c in losses)
    late = sum(c for _, c in lates)
    expected = int(seconds / 0.02)
    packets = expected - lost
    bursts = [c for _, c in losses]
    line = timeline(seconds, rng, start=start, losses=[(start + t, c) for t, c in losses],
                    lates=[(start + t, c) for t, c in lates], spikes=[(start + t, ms) for t, ms in spikes], jitter_ms=jitter_ms)
    jit = [v for v in line["jitter_ms"]]
    deltas = line["delta_ms"]
    listed = [dict(e, t=round(start + e["t"], 3)) for e in events]
    return {
        "index": index, "call": call, "direction": direction,
        "ssrc": ssrc, "source": source, "destination": destination,
        "payload_type": 18, "payload_name": "G729", "payload_name_source": "static",
        "first_utc": first_utc, "last_utc": utc_after(first_utc, seconds), "duration_s": seconds,
        "packets": packets, "expected": expected, "lost": lost, "loss_percent": round(100.0 * lost / expected, 3),
        "loss_bursts": {"count": len(bursts), "longest": max(bursts) if bursts else 0,
                        "mean": round(sum(bursts) / len(bursts), 2) if bursts else 0.0},
        "sequence_errors": sum(1 for e in events if e["kind"] in ("reorder", "duplicate")),
        "duplicates": sum(1 for e in events if e["kind"] == "duplicate"),
        "reordered": sum(1 for e in events if e["kind"] == "reorder"),
        "delta_ms": {"mean": round(sum(deltas) / len(deltas), 2), "max": max(deltas)},
        "jitter_ms": {"mean": round(sum(jit) / len(jit), 3), "max": max(jit)},
        "markers": len(spurts), "talkspurts": len(spurts), "sid_frames": len(spurts) * 3,
        "frames": {"speech": int(sum(b - a for a, b in spurts) / 0.01), "sid": len(spurts) * 3,
                   "untransmitted": int((seconds - sum(b - a for a, b in spurts)) / 0.01) - len(spurts) * 3,
                   "missing": 2 * lost},
        "timestamps": {"fault": ts_fault, "fault_count": ts_fault_count,
                       "placement": "timestamp" if ts_fault == "none" else "sequence"},
        "playout": {"mode": "adaptive", "mean_depth_ms": 60, "max_depth_ms": 80 if late else 60, "late": late,
                    "effective_loss_percent": round(100.0 * (lost + late) / expected, 3)},
        "score": score,
        "audio": {"seconds": seconds, "concealed_s": round(0.02 * (lost + late), 2),
                  "comfort_noise_s": round(seconds - sum(b - a for a, b in spurts), 2),
                  "longest_silence_s": round(max([spurts[0][0]] + [b[0] - a[1] for a, b in zip(spurts, spurts[1:])]), 2),
                  "heard": heard, "delivered": delivered},
        "timeline": line,
        "events": {"total": len(listed), "shown": len(listed), "list": listed},
        "waveform": dict(waveform(seconds, spurts, rng), t0=start),
        "spectrogram": dict(spectrogram(seconds, spurts, rng), t0=start),
    }


def utc_after(iso, seconds):
    # Only whole seconds from a given start, enough for the fixtures.
    h, m, s = (int(x) for x in iso[11:19].split(":"))
    total = h * 3600 + m * 60 + s + int(round(seconds))
    return "%s%02d:%02d:%02dZ" % (iso[:11], (total // 3600) % 24, (total // 60) % 60, total % 60)


def score(r, mos, ppl, burst_r, delay_ms, assumed):
    return {"r": r, "mos": mos, "ie_eff": round(11 + (95 - 11) * ppl / (ppl / burst_r + 19), 2), "ppl": ppl,
            "burst_r": burst_r, "delay_ms": delay_ms, "ie": 11, "bpl": 19, "assumed": assumed}


def document(capture, calls, streams, settings=None):
    faults = [dict(e, stream=s["index"]) for s in streams for e in s["events"]["list"]]
    return {
        "format": "g729-call-report", "version": 1, "tool": "g729 22.0.3", "capture": capture,
        "generated_utc": "2027-01-03T06:30:00Z",
        "settings": settings or {"jitter_buffer": {"mode": "adaptive", "initial_ms": 60, "min_ms": 20, "max_ms": 200},
                                 "network_delay_ms": 0, "network_delay_source": "assumed", "placement": "auto"},
        "calls": calls, "streams": streams, "faults": faults,
    }


NO_DELAY = ["network delay 0 ms (no RTCP, no --network-delay)"]


def clean_call():
    rng = random.Random(1)
    s = stream(0, 1, "A->B", "0x47373239", "192.0.2.1:16384", "192.0.2.2:16386", 12.0, rng, jitter_ms=0.3,
               score=score(92.9, 4.37, 0.0, 1.0, 45.0, NO_DELAY), heard=data_uri(wav_bytes(3.0, rng)),
               delivered=data_uri(wav_bytes(3.0, rng)))
    return document("clean.pcap", [{"id": 1, "label": "call 1", "sip_call_id": None, "streams": [0]}], [s]), {}


def lossy_call():
    rng = random.Random(2)
    losses = [(1.24, 2), (3.5, 1), (3.52, 1), (6.1, 7), (8.8, 1)]
    lates = [(4.9, 2), (5.02, 1), (9.4, 3)]
    events = [
        {"t": 1.24, "packet": 62, "kind": "loss", "detail": "2 packets (seq 61-62) lost"},
        {"t": 2.02, "packet": 101, "kind": "reorder", "detail": "seq 101 arrived after seq 102"},
        {"t": 2.7, "packet": 135, "kind": "duplicate", "detail": "seq 135 arrived twice"},
        {"t": 3.5, "packet": 175, "kind": "loss", "detail": "1 packet (seq 175) lost"},
        {"t": 3.52, "packet": 177, "kind": "loss", "detail": "1 packet (seq 177) lost"},
        {"t": 4.9, "packet": 245, "kind": "late", "detail": "2 packets 24 ms after their playout time"},
        {"t": 5.02, "packet": 251, "kind": "late", "detail": "1 packet 7 ms after its playout time"},
        {"t": 5.5, "packet": 275, "kind": "timestamp", "detail": "timestamp stepped by 320 for 160 carried"},
        {"t": 6.1, "packet": 305, "kind": "loss", "detail": "7 packets (seq 305-311) lost"},
        {"t": 7.3, "packet": 365, "kind": "malformed", "detail": "payload of 13 bytes: not whole frames; "
                                                                 "</script><script>document.title='x'</script> <!--<script>"},
        {"t": 8.8, "packet": 440, "kind": "loss", "detail": "1 packet (seq 440) lost"},
        {"t": 9.4, "packet": 470, "kind": "late", "detail": "3 packets 31 ms after their playout time"},
    ]
    s = stream(0, 1, "A->B", "0x1c3e9a01", "198.51.100.7:40000", "203.0.113.9:5004", 10.0, rng,
               losses=losses, lates=lates, spikes=[(4.95, 30.0), (9.4, 40.0)], events=events, jitter_ms=2.5,
               score=score(61.4, 3.16, 2.4, 1.65, 135.0, ["network delay 50 ms (--network-delay)"]),
               # File names a URL would cut short or mangle unless the page encodes them.
               heard="lossy call #2.s0.heard.wav", delivered="lossy call #2.s0.delivered.wav",
               ts_fault="irregular", ts_fault_count=1)
    doc = document("lossy </script> & <b>capture</b>.pcap",
                   [{"id": 1, "label": "call 1", "sip_call_id": "a84b4c76e66710@pc33.example.com", "streams": [0]}], [s],
                   settings={"jitter_buffer": {"mode": "adaptive", "initial_ms": 60, "min_ms": 20, "max_ms": 200},
                             "network_delay_ms": 50, "network_delay_source": "option", "placement": "auto"})
    return doc, {"lossy call #2.s0.heard.wav": wav_bytes(2.0, rng), "lossy call #2.s0.delivered.wav": wav_bytes(2.0, rng)}


def stereo_pair():
    rng = random.Random(3)
    ab = stream(0, 1, "A->B", "0x0000a001", "192.0.2.10:20000", "192.0.2.20:30000", 20.0, rng,
                losses=[(7.0, 3)], events=[{"t": 7.0, "packet": 350, "kind": "loss", "detail": "3 packets (seq 349-351) lost"}],
                score=score(80.1, 4.03, 0.75, 1.0, 65.0, NO_DELAY), heard="pair.s0.heard.wav", delivered="pair.s0.delivered.wav")
    ba = stream(1, 1, "B->A", "0x0000b002", "192.0.2.20:30000", "192.0.2.10:20000", 19.5, rng, start=0.48,
                first_utc="2027-01-03T06:00:00Z", lates=[(12.3, 4)], spikes=[(12.3, 55.0)], jitter_ms=1.5,
                events=[{"t": 12.3, "packet": 615, "kind": "late", "detail": "4 packets up to 48 ms after their playout time"}],
                score=score(78.9, 3.98, 1.03, 1.0, 95.0, NO_DELAY), heard="pair.s1.heard.wav", delivered="pair.s1.delivered.wav")
    doc = document("pair.pcapng", [{"id": 1, "label": "call 1", "sip_call_id": "3848276298220188511@atlanta.example.com",
                                    "streams": [0, 1],
                                    "audio": {"heard": "pair.heard.wav", "delivered": "pair.delivered.wav"}}], [ab, ba])
    files = {name: wav_bytes(1.0, rng) for name in ("pair.s0.heard.wav", "pair.s0.delivered.wav",
                                                    "pair.s1.heard.wav", "pair.s1.delivered.wav")}
    files.update({name: wav_bytes(1.0, rng, channels=2) for name in ("pair.heard.wav", "pair.delivered.wav")})
    return doc, files


def one_hour_call():
    """Both directions of an hour's call: every series at its 4096-bin bound, the faults list at its 1000."""
    rng = random.Random(4)
    seconds = 3600.0
    streams = []
    for index, direction, ssrc in ((0, "A->B", "0x00c0ffee"), (1, "B->A", "0x00beef01")):
        losses = [(rng.uniform(1, seconds - 1), rng.choice((1, 1, 1, 2, 3, 8))) for _ in range(1400)]
        lates = [(rng.uniform(1, seconds - 1), rng.choice((1, 2))) for _ in range(300)]
        listed = sorted([{"t": round(t, 3), "packet": int(t / 0.02), "kind": "loss", "detail": "%d packets lost" % c}
                         for t, c in losses] + [{"t": round(t, 3), "packet": int(t / 0.02), "kind": "late",
                                                 "detail": "%d packets late" % c} for t, c in lates],
                        key=lambda e: e["t"])
        s = stream(index, 1, direction, ssrc, "10.0.0.%d:4000" % (index + 1), "10.0.0.%d:4000" % (2 - index), seconds, rng,
                   losses=losses, lates=lates, spikes=[(900.0, 60.0), (2400.0, 90.0)], jitter_ms=1.2,
                   score=score(70.2, 3.6, 3.1, 1.4, 95.0, NO_DELAY),
                   heard="hour.s%d.heard.wav" % index, delivered="hour.s%d.delivered.wav" % index)
        s["events"] = {"total": len(listed), "shown": 1000, "list": listed[:1000]}
        streams.append(s)
    doc = document("hour.pcap", [{"id": 1, "label": "call 1", "sip_call_id": "hour@example.com", "streams": [0, 1]}], streams)
    doc["faults"] = [dict(e, stream=s["index"]) for s in streams for e in s["events"]["list"]]
    files = {s["audio"][k]: wav_bytes(0.5, rng) for s in streams for k in ("heard", "delivered")}
    return doc, files


GENERATED = {"clean_call": clean_call, "lossy_call": lossy_call, "stereo_pair": stereo_pair, "one_hour_call": one_hour_call}


def write(name, directory):
    """Writes the fixture's document as NAME.json and its audio files into directory; returns the JSON path."""
    import os
    doc, files = GENERATED[name]()
    path = os.path.join(directory, name + ".json")
    with open(path, "w") as f:
        json.dump(doc, f, separators=(",", ":"))
    for file_name, content in files.items():
        with open(os.path.join(directory, file_name), "wb") as f:
            f.write(content)
    return path
