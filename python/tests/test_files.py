"""Files and captures through the tool's libraries: what the package reads, writes and decodes is what
the g729 tool reads, writes and decodes."""

import json
import pathlib
import shutil
import struct
import wave
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import g729
from conftest import read_bit_file, run_tool, speech


def tool_streams(tool, path, *options):
    return json.loads(run_tool(tool, "streams", "--json", *options, path).stdout)


def wav_samples(path):
    with wave.open(str(path), "rb") as w:
        assert (w.getnchannels(), w.getsampwidth(), w.getframerate()) == (1, 2, 8000)
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.int16)


@pytest.mark.parametrize("name", ["plain", "dtx", "dtx_lossy", "ptime30_lossy", "call"])
def test_capture_streams_are_the_tools(tool, captures, name):
    capture = g729.Capture(captures[name])
    expected = tool_streams(tool, captures[name])
    assert capture.streams == expected["streams"]
    assert (capture.linktype, capture.packets, capture.rtp, capture.other, capture.stopped) == (
        expected["linktype"], expected["packets"], expected["rtp"], expected["other"], expected["stopped"])
    assert len(capture.g729_streams) == (2 if name == "call" else 1)


@pytest.mark.parametrize("name", ["plain", "dtx", "dtx_lossy", "ptime30_lossy", "call"])
def test_capture_decode_equals_the_tool(tool, captures, tmp_path, name):
    capture = g729.Capture(captures[name])
    for stream in capture.g729_streams:
        index = stream["index"]
        ours, theirs = tmp_path / f"ours{index}.wav", tmp_path / f"theirs{index}.wav"
        run_tool(tool, "decode", "--stream", index, captures[name], theirs)
        samples = capture.decode(stream)
        assert samples.dtype == np.int16
        np.testing.assert_array_equal(samples, wav_samples(theirs))
        g729.write_audio(ours, samples)
        assert ours.read_bytes() == theirs.read_bytes()
        np.testing.assert_array_equal(capture.decode(index), samples)


def test_placed_frames_say_what_the_network_did(captures):
    capture = g729.Capture(captures["dtx_lossy"])
    placed = capture.frames(1)
    kinds = {None if f is None else len(f) for f in placed.frames}
    assert kinds == {None, 0, 2, 10}  # lost, untransmitted, SID, speech
    lost_events = [e for e in placed.events if e["kind"] == "lost"]
    assert placed.event_count == len(placed.events)
    assert lost_events and sum(e["count"] for e in lost_events) == capture.streams[0]["lost"]
    assert placed.start_time == capture.start_time(1) == 0.0
    np.testing.assert_array_equal(g729.decode(placed.frames), capture.decode(1))
    answer = g729.Capture(captures["call"]).frames(2)
    assert answer.start_time == pytest.approx(0.35)


def test_streams_decode_alike_on_threads(captures):
    capture = g729.Capture(captures["call"])
    alone = [capture.decode(i) for i in (1, 2) * 4]
    with ThreadPoolExecutor(max_workers=4) as pool:
        together = list(pool.map(capture.decode, (1, 2) * 4))
    for a, b in zip(alone, together):
        np.testing.assert_array_equal(a, b)


@pytest.mark.parametrize("dtx", [False, True])
def test_frame_files_equal_the_tools(tool, tmp_path, dtx):
    samples = speech("hts2a.raw")
    samples.astype("<i2").tofile(tmp_path / "in.raw")
    kinds = ["bit"] if dtx else ["bit", "g729"]
    for kind in kinds:
        theirs = tmp_path / f"theirs.{kind}"
        run_tool(tool, "encode", *(["--dtx"] if dtx else []), tmp_path / "in.raw", theirs)
        frames = g729.read_frames(theirs)
        assert frames == g729.encode(samples, dtx=dtx)
        g729.write_frames(tmp_path / f"ours.{kind}", frames)
        assert (tmp_path / f"ours.{kind}").read_bytes() == theirs.read_bytes()


def test_missing_frames_travel_through_bit_files(tool, tmp_path):
    frames = g729.encode(speech("hts1a.raw"), dtx=True)
    frames[3] = frames[50] = frames[51] = None
    g729.write_frames(tmp_path / "lossy.bit", frames)
    assert g729.read_frames(tmp_path / "lossy.bit") == frames
    assert read_bit_file(tmp_path / "lossy.bit") == [f or None for f in frames]
    run_tool(tool, "decode", tmp_path / "lossy.bit", tmp_path / "out.wav")
    np.testing.assert_array_equal(g729.decode(frames), wav_samples(tmp_path / "out.wav"))


def test_audio_read_as_the_tool_reads_it(tool, tmp_path):
    # 16 kHz stereo WAV: the tool's reader mixes and resamples it; encoding what it gives equals the
    # tool's encode of the same file.
    mono = np.repeat(speech("hts1a.raw"), 2)
    stereo = np.stack([mono, (mono // 2).astype(np.int16)], axis=1)
    with wave.open(str(tmp_path / "wide.wav"), "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(16000)
        w.writeframes(stereo.astype("<i2").tobytes())
    samples, notes = g729.read_audio(tmp_path / "wide.wav", with_notes=True)
    assert notes and samples.dtype == np.int16 and abs(len(samples) - len(mono) // 2) <= 1
    run_tool(tool, "encode", tmp_path / "wide.wav", tmp_path / "wide.g729")
    assert b"".join(g729.encode(samples)) == (tmp_path / "wide.g729").read_bytes()
    raw = tmp_path / "x.pcm"
    g729.write_audio(raw, samples[:1000], format="raw")
    np.testing.assert_array_equal(g729.read_audio(raw, format="raw"), samples[:1000])


def test_file_faults_raise_file_error(tmp_path, captures):
    (tmp_path / "junk.pcap").write_bytes(b"\x00" * 100)
    (tmp_path / "short.bit").write_bytes(b"\x21\x6b\x50\x00\x81")
    cases = [
        (lambda: g729.Capture(tmp_path / "absent.pcap"), "absent.pcap"),
        (lambda: g729.Capture(tmp_path / "junk.pcap"), "junk.pcap"),
        (lambda: g729.read_frames(tmp_path / "short.bit"), "short.bit"),
        (lambda: g729.read_frames(tmp_path / "absent.g729"), "absent.g729"),
        (lambda: g729.read_frames(captures["plain"]), "bit or .g729"),
        (lambda: g729.read_audio(tmp_path / "x.unknownext"), "unknown file type"),
        (lambda: g729.write_frames(tmp_path / "dtx.g729", [b"\0" * 10, b""]), "dtx.g729"),
        (lambda: g729.write_audio(tmp_path / "no" / "such" / "dir.wav", np.zeros(80, np.int16)), "dir.wav"),
    ]
    for call, words in cases:
        with pytest.raises(g729.FileError, match=words):
            call()
    assert issubclass(g729.FileError, OSError)
    assert not (tmp_path / "dtx.g729").exists()  # a refused write leaves nothing under the name


def test_bad_arguments_raise(tmp_path, captures):
    capture = g729.Capture(captures["plain"])
    for index in (0, 2, -1):
        with pytest.raises(IndexError, match="numbered from 1"):
            capture.decode(index)
    with pytest.raises(ValueError, match="7 bytes"):
        g729.write_frames(tmp_path / "x.bit", [b"\0" * 7])
    with pytest.raises(TypeError, match="frame 1"):
        g729.write_frames(tmp_path / "x.bit", [b"\0" * 10, 3])
    with pytest.raises(TypeError):
        g729.write_audio(tmp_path / "x.wav", np.zeros(80, np.float64))
    with pytest.raises(ValueError, match="port"):
        g729.Capture(captures["plain"], port=70000)
    assert g729.Capture(captures["plain"], port=5).streams == []
    assert not g729.Capture(captures["plain"], payload_type=96).g729_streams


def test_packets_are_the_streams(tool, captures):
    capture = g729.Capture(captures["ptime30_lossy"])
    packets = capture.packets_of(1)
    stream = capture.streams[0]
    assert len(packets["number"]) == stream["packets"]
    assert packets["jitter_ms"][-1] == pytest.approx(stream["jitter_ms"], abs=1e-6)
    assert packets["time"][0] == stream["first_time"] and packets["time"][-1] == stream["last_time"]
    # 30 ms a packet: three frames of 10 bytes, timestamps 240 apart, sequence numbers missing where lost.
    assert set(packets["payload_bytes"]) <= {30, 20, 10}
    steps = np.diff(packets["sequence"].astype(np.int64))
    assert (np.diff(packets["timestamp"].astype(np.int64)) == 240 * steps).all()
    assert int((steps - 1).sum()) == stream["lost"]


def test_jitter_series_ends_on_the_streams_figure(tmp_path, captures):
    # Packets of the tool's capture delayed by a varying amount: the series moves, and its last value
    # is the jitter `g729 streams` reports.
    data = bytearray(captures["dtx"].read_bytes())
    at, n = 24, 0
    while at < len(data):
        seconds, micros, kept, _ = struct.unpack_from("<IIII", data, at)
        micros += (n * 7919) % 9000  # up to 9 ms late
        struct.pack_into("<II", data, at, seconds + micros // 1000000, micros % 1000000)
        at += 16 + kept
        n += 1
    (tmp_path / "late.pcap").write_bytes(bytes(data))
    capture = g729.Capture(tmp_path / "late.pcap")
    times, jitter = capture.jitter(1)
    assert len(times) == capture.streams[0]["packets"] and jitter[0] == 0.0
    assert (np.diff(times) > -0.01).all() and jitter.max() > 0.5
    assert jitter[-1] == pytest.approx(capture.streams[0]["jitter_ms"], abs=1e-6)
    _, calm = g729.Capture(captures["dtx"]).jitter(1)
    assert not calm.any()


def test_the_readme_example_runs(tool, captures, tmp_path, monkeypatch):
    readme = pathlib.Path(__file__).resolve().parents[2] / "README.md"
    text = readme.read_text()
    section = text[text.index("## Python: the package `g729`") :]
    example = section[section.index("```python\n") + 10 : section.index("```\n", section.index("```python"))]
    speech("hts1a.raw").astype("<i2").tofile(tmp_path / "speech.raw")
    run_tool(tool, "decode", captures["plain"], tmp_path / "speech.wav")  # an 8 kHz mono WAV
    shutil.copy(captures["call"], tmp_path / "call.pcap")
    monkeypatch.chdir(tmp_path)
    monkeypatch.setenv("MPLBACKEND", "Agg")
    exec(compile(example, str(readme), "exec"), {})
    assert g729.read_frames("speech.bit") and (tmp_path / "call.s1.wav").exists() and (tmp_path / "call.s2.wav").exists()


def test_a_damaged_capture_is_refused_unless_kept(tool, captures, tmp_path):
    data = captures["dtx"].read_bytes()
    cut = tmp_path / "cut.pcap"
    cut.write_bytes(data[: len(data) // 2 + 7])  # ends inside a packet record
    with pytest.raises(g729.FileError, match="keep_partial"):
        g729.Capture(cut)
    capture = g729.Capture(cut, keep_partial=True)
    assert capture.stopped and capture.streams == tool_streams(tool, cut, "--keep-partial")["streams"]
    run_tool(tool, "decode", "--keep-partial", cut, tmp_path / "cut.wav")
    np.testing.assert_array_equal(capture.decode(1), wav_samples(tmp_path / "cut.wav"))
