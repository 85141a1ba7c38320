"""The call analysis from Python equals `g729 report --json` on the same capture and settings, and each
direction's audio as heard through the playout buffer and as delivered equals the report's players."""

import base64
import io
import json
import wave

import numpy as np
import pytest

import g729
from conftest import run_tool

# (capture, Capture.analyse keywords, the same as the tool's options)
SETTINGS = [
    ("plain", {}, []),
    ("dtx_lossy", {}, []),
    ("ptime30_lossy", {}, []),
    ("call", {}, []),
    ("dtx_lossy", {"buffer": "fixed", "buffer_ms": 100, "network_delay_ms": 40},
     ["--jitter-buffer", "100ms", "--network-delay", "40"]),
    ("call", {"buffer": "adaptive", "buffer_ms": 80, "placement": "sequence"},
     ["--jitter-buffer", "adaptive:80", "--placement", "sequence"]),
]


def uri_samples(uri):
    assert uri.startswith("data:audio/wav;base64,")
    with wave.open(io.BytesIO(base64.b64decode(uri.split(",", 1)[1])), "rb") as w:
        assert (w.getnchannels(), w.getframerate()) == (1, 8000)
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.int16)


def comparable(document):
    """The document without what differs by run and by where the audio went."""
    document = json.loads(json.dumps(document))
    for key in ("generated_utc", "capture"):
        document.pop(key)
    for stream in document["streams"]:
        if stream.get("audio"):
            stream["audio"].pop("heard")
            stream["audio"].pop("delivered")
    for call in document["calls"]:
        call.pop("audio", None)
    return document


@pytest.mark.parametrize("name,keywords,options", SETTINGS)
def test_analysis_equals_the_tools_report(tool, captures, tmp_path, name, keywords, options):
    run_tool(tool, "report", *options, captures[name], tmp_path / "r.html", "--json", tmp_path / "r.json")
    theirs = json.loads((tmp_path / "r.json").read_text())
    ours = g729.Capture(captures[name]).analyse(**keywords)
    assert comparable(ours.document) == comparable(theirs)
    assert ours.document["capture"] == str(captures[name])
    g729_streams = [s for s in theirs["streams"] if s["payload_name"] == "G729"]
    assert g729_streams
    for stream in g729_streams:
        np.testing.assert_array_equal(ours.heard(stream), uri_samples(stream["audio"]["heard"]))
        np.testing.assert_array_equal(ours.delivered(stream), uri_samples(stream["audio"]["delivered"]))


def test_delivered_audio_is_the_decode(captures):
    capture = g729.Capture(captures["dtx_lossy"])
    analysis = capture.analyse()
    np.testing.assert_array_equal(analysis.delivered(1), capture.decode(1))


def test_analysis_refuses_bad_settings(captures):
    capture = g729.Capture(captures["plain"])
    for keywords, words in [
        ({"buffer": "elastic"}, "adaptive"),
        ({"buffer_ms": -1}, "0 to 2000"),
        ({"buffer_ms": 5000}, "0 to 2000"),
        ({"network_delay_ms": -5}, "network_delay_ms"),
        ({"placement": "arrival"}, "placement"),
    ]:
        with pytest.raises(ValueError, match=words):
            capture.analyse(**keywords)
    with pytest.raises(IndexError, match="no decoded audio"):
        capture.analyse().heard(7)
