"""g729.Encoder and g729.Decoder against the g729 tool, byte for byte, and what they refuse."""

import random
import sys
import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import g729
from conftest import read_bit_file, read_raw, run_tool, speech, write_bit_file

# Real speech, and cuts that end inside a frame (the last frame padded with zeros, as the tool pads it).
SIGNALS = [("hts1a.raw", None), ("hts2a.raw", 12345), ("kristoff.raw", 80 * 77 + 1), ("cq_ref.raw", None)]


def signal(name, cut):
    samples = speech(name)
    return samples if cut is None else samples[:cut]


@pytest.mark.parametrize("name,cut", SIGNALS)
def test_encode_equals_the_tool(tool, tmp_path, name, cut):
    samples = signal(name, cut)
    samples.astype("<i2").tofile(tmp_path / "in.raw")
    run_tool(tool, "encode", tmp_path / "in.raw", tmp_path / "out.g729")
    frames = g729.encode(samples)
    assert all(len(f) == 10 for f in frames)
    assert len(frames) == -(-len(samples) // 80)
    assert b"".join(frames) == (tmp_path / "out.g729").read_bytes()


@pytest.mark.parametrize("name,cut", SIGNALS)
def test_dtx_encode_equals_the_tool(tool, tmp_path, name, cut):
    samples = signal(name, cut)
    samples.astype("<i2").tofile(tmp_path / "in.raw")
    run_tool(tool, "encode", "--dtx", tmp_path / "in.raw", tmp_path / "out.bit")
    frames = g729.encode(samples, dtx=True)
    assert [f or None for f in frames] == read_bit_file(tmp_path / "out.bit")
    assert {len(f) for f in frames} <= {10, 2, 0}


def test_dtx_stream_holds_every_frame_kind():
    # Speech with pauses, then silence: the DTX stream must carry speech, SID and untransmitted frames.
    samples = np.concatenate([speech("hts1a.raw"), np.zeros(8000, np.int16), speech("hts2a.raw")])
    kinds = {len(f) for f in g729.encode(samples, dtx=True)}
    assert kinds == {10, 2, 0}


@pytest.mark.parametrize("dtx", [False, True])
def test_decode_equals_the_tool(tool, tmp_path, dtx):
    samples = np.concatenate([speech("hts1a.raw"), np.zeros(4000, np.int16), speech("kristoff.raw")])
    samples.astype("<i2").tofile(tmp_path / "in.raw")
    coded = tmp_path / "coded.bit"
    run_tool(tool, "encode", *(["--dtx"] if dtx else []), tmp_path / "in.raw", coded)
    run_tool(tool, "decode", coded, tmp_path / "out.raw")
    decoded = g729.decode(read_bit_file(coded))
    assert decoded.dtype == np.int16 and decoded.ndim == 1
    np.testing.assert_array_equal(decoded, read_raw(tmp_path / "out.raw"))


def test_missing_frames_equal_the_tool(tool, tmp_path):
    # Bad frames in a .bit file are missing frames to the tool; None to the binding. Runs of one, of
    # several, at the very start and at the end.
    frames = g729.encode(speech("hts2a.raw"))
    lost = {0, 7, 40, 41, 42, 43, 44, 150, len(frames) - 1}
    received = [None if i in lost else f for i, f in enumerate(frames)]
    write_bit_file(tmp_path / "lossy.bit", received)
    run_tool(tool, "decode", tmp_path / "lossy.bit", tmp_path / "out.raw")
    expected = read_raw(tmp_path / "out.raw")
    np.testing.assert_array_equal(g729.decode(received), expected)
    np.testing.assert_array_equal(g729.decode([b"" if f is None else f for f in received]), expected)

    # decode_missing is the same concealment, frame by frame.
    decoder = g729.Decoder()
    pieces = [decoder.decode_missing(1) if f is None else decoder.decode([f]) for f in received]
    np.testing.assert_array_equal(np.concatenate(pieces), expected)


def test_payloads_decode_as_their_frames():
    # RTP payloads of 1..4 speech frames, some ending in a SID, and empty ones: the same samples as the
    # frames one by one.
    frames = g729.encode(np.concatenate([speech("hts1a.raw"), np.zeros(16000, np.int16)]), dtx=True)
    sent = [f for f in frames if f]
    payloads, at, rng = [], 0, random.Random(5)
    while at < len(sent):
        take = []
        while at < len(sent) and len(take) < rng.randint(1, 4):
            take.append(sent[at])
            at += 1
            if len(take[-1]) == 2:
                break
        payloads.append(b"".join(take))
        if rng.random() < 0.1:
            payloads.append(b"")
    decoder = g729.Decoder()
    by_payload = np.concatenate([decoder.decode(p) for p in payloads])
    np.testing.assert_array_equal(by_payload, g729.decode(sent))
    assert g729.decode(b"").shape == (0,)
    # Any buffer of bytes is a payload: bytearray, memoryview, a numpy uint8 array.
    speech_frames = [f for f in sent if len(f) == 10][:5]
    payload = b"".join(speech_frames)
    for view in (bytearray(payload), memoryview(payload), np.frombuffer(payload, np.uint8)):
        np.testing.assert_array_equal(g729.decode(view), g729.decode(speech_frames))


def test_chunked_coding_equals_whole():
    samples = speech("kristoff.raw")
    rng = random.Random(1)
    for dtx in (False, True):
        encoder, frames, at = g729.Encoder(dtx=dtx), [], 0
        while at < len(samples):
            step = rng.choice([1, 79, 80, 81, 160, 1000])
            frames += encoder.encode(samples[at : at + step])
            assert encoder.pending == (at + min(step, len(samples) - at)) % 80
            at += step
        frames += encoder.flush()
        assert encoder.pending == 0 and encoder.flush() == []
        assert frames == g729.encode(samples, dtx=dtx)

    frames = g729.encode(samples)
    decoder = g729.Decoder()
    pieces = [decoder.decode(frames[i : i + 7]) for i in range(0, len(frames), 7)]
    np.testing.assert_array_equal(np.concatenate(pieces), g729.decode(frames))


def test_every_sample_buffer_gives_the_same_frames():
    samples = speech("hts1a.raw")[:8000]
    expected = g729.encode(samples)
    stereo = np.stack([samples, -samples], axis=1)  # a column: stride 4
    odd = bytearray(1) + bytearray(samples.astype("=i2").tobytes())  # int16 data at an odd address
    backwards = samples[::-1].copy()[::-1]  # negative stride
    views = {
        "contiguous": samples,
        "column": stereo[:, 0],
        "misaligned": np.frombuffer(odd, dtype=np.int16, offset=1),
        "negative stride": backwards,
        "bytes": samples.tobytes(),
        "bytearray": bytearray(samples.tobytes()),
        "memoryview": memoryview(samples),
        "explicit little-endian": samples.astype("<i2"),
    }
    for what, view in views.items():
        assert g729.encode(view) == expected, what


def test_decoded_array_owns_fresh_memory():
    frames = g729.encode(speech("hts1a.raw")[:800])
    decoder = g729.Decoder()
    first = decoder.decode(frames)
    second = decoder.decode(frames)
    assert first.flags.owndata and first.flags.writeable and not np.shares_memory(first, second)


REFUSED_SAMPLES = [
    (np.zeros(160, np.float64), TypeError, "int16"),
    (np.zeros(160, np.int32), TypeError, "int16"),
    (np.zeros(160, ">i2"), TypeError, "int16"),
    (np.zeros((80, 2), np.int16), ValueError, "one-dimensional"),
    (b"\0" * 161, ValueError, "whole 16-bit samples"),
    ("text", TypeError, "int16 array or bytes"),
    (160, TypeError, "int16 array or bytes"),
    ([0] * 160, TypeError, "int16 array or bytes"),
]


@pytest.mark.parametrize("samples,error,words", REFUSED_SAMPLES)
def test_encoder_refuses_what_is_no_samples(samples, error, words):
    encoder = g729.Encoder()
    encoder.encode(np.ones(40, np.int16))
    with pytest.raises(error, match=words):
        encoder.encode(samples)
    assert encoder.pending == 40  # a refused call changes nothing


REFUSED_FRAMES = [
    (b"\0" * 3, g729.Error, "payload of 3 bytes"),
    (b"\0" * 11, g729.Error, "payload of 11 bytes"),
    (b"\0" * 19, g729.Error, "payload of 19 bytes"),
    ([b"\0" * 10, b"\0" * 9], g729.Error, "frame 1 \\(9 bytes\\)"),
    ([b"\0" * 20], g729.Error, "frame 0 \\(20 bytes\\)"),
    ([b"\0" * 10, 5], TypeError, "frame 1 must be bytes"),
    ([b"\0" * 10, "abcdefghij"], TypeError, "frame 1 must be bytes"),
    ([np.zeros(5, np.int16)], TypeError, "frames must be bytes"),
    ("abcdefghij", TypeError, "RTP payload"),
    (10, TypeError, "RTP payload"),
]


@pytest.mark.parametrize("data,error,words", REFUSED_FRAMES)
def test_decoder_refuses_bad_frames_and_keeps_its_state(data, error, words):
    frames = g729.encode(speech("hts1a.raw"))
    decoder = g729.Decoder()
    decoder.decode(frames[:100])
    with pytest.raises(error, match=words) as raised:
        decoder.decode(data)
    if error is g729.Error:
        assert raised.value.code == -3 and "neither 10 nor 2 bytes" in str(raised.value)
    # Nothing was decoded: the stream goes on as if the call had not been made.
    np.testing.assert_array_equal(decoder.decode(frames[100:]), g729.decode(frames)[100 * 80 :])


def test_decode_missing_counts():
    decoder = g729.Decoder()
    assert decoder.decode_missing().shape == (80,)
    assert decoder.decode_missing(0).shape == (0,)
    assert decoder.decode_missing(25).shape == (2000,)
    with pytest.raises(ValueError, match="0 or more"):
        decoder.decode_missing(-1)


def test_hostile_frames_crash_nothing():
    rng = np.random.default_rng(3)
    frames = [bytes(rng.integers(0, 256, n, dtype=np.uint8)) for n in rng.choice([10, 2], 3000)]
    decoded = g729.decode(frames)
    assert decoded.shape == (3000 * 80,)


def test_reset_starts_afresh():
    samples = speech("hts2a.raw")
    encoder, decoder = g729.Encoder(dtx=True), g729.Decoder()
    decoder.decode(encoder.encode(samples[:4001]))
    encoder.reset()
    decoder.reset()
    assert encoder.pending == 0
    frames = encoder.encode(samples) + encoder.flush()
    assert frames == g729.encode(samples, dtx=True)
    np.testing.assert_array_equal(decoder.decode(frames), g729.decode(frames))


def test_version_is_the_tools(tool):
    lines = run_tool(tool, "-V").stdout.splitlines()
    assert f"codec library libg729 {g729.__version__}" in lines
    assert g729.__version__ == g729.library_version
    assert repr(g729.Encoder(dtx=True)) == "g729.Encoder(dtx=True)"


def code_file(name):
    samples = speech(name)
    frames = g729.encode(samples, dtx=True)
    return frames, g729.decode(frames)


def test_threads_give_what_one_thread_gives():
    names = ["hts1a.raw", "hts2a.raw", "kristoff.raw", "cq_ref.raw", "ve9qrp_10s.raw", "big_dog.raw"] * 2
    alone = [code_file(n) for n in names]
    with ThreadPoolExecutor(max_workers=4) as pool:
        together = list(pool.map(code_file, names))
    for (frames, audio), (frames_t, audio_t) in zip(alone, together):
        assert frames == frames_t
        np.testing.assert_array_equal(audio, audio_t)


def test_one_state_shared_by_threads_stays_whole():
    # Calls on one encoder from several threads take turns (the library allows one at a time): every
    # call gets whole frames, and the total is what the samples make.
    encoder = g729.Encoder()
    chunk = speech("hts1a.raw")[:8000]
    with ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(lambda _: encoder.encode(chunk), range(16)))
    assert sum(map(len, results)) == 16 * 100
    assert all(len(f) == 10 for r in results for f in r)


def test_coding_lets_other_threads_run():
    # With the switch interval far away, another thread can only run while this one has let go of the
    # interpreter lock: it runs during a long encode and a long decode only if those release it.
    samples = np.tile(speech("hts1a.raw"), 100)  # five minutes: long enough for a loaded machine to run the other
    counter, stop = [0], threading.Event()

    def count():
        while not stop.is_set():
            counter[0] += 1
            stop.wait(0.0002)

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000)
    other = threading.Thread(target=count)
    try:
        other.start()
        before = counter[0]
        frames = g729.encode(samples)
        during_encode = counter[0] - before
        before = counter[0]
        g729.decode(frames)
        during_decode = counter[0] - before
    finally:
        stop.set()
        sys.setswitchinterval(interval)
        other.join()
    assert during_encode > 0 and during_decode > 0
