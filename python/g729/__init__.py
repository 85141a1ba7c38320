"""G.729 Annex A speech coding (with the Annex B silence compression) for Python and numpy.

Audio is 8000 Hz mono int16; a frame is 10 ms, 80 samples. Frames are ``bytes``: 10 bytes for speech,
2 for a silence descriptor (SID), ``b""`` for a frame not transmitted (DTX only). Decoded audio is a
numpy int16 array, 80 samples per frame.

    import g729
    enc = g729.Encoder(dtx=True)
    frames = enc.encode(samples) + enc.flush()       # a list of bytes, one per frame
    audio = g729.Decoder().decode(frames)            # numpy int16, 80 * len(frames) samples

Files go through the g729 tool's own libraries: ``read_audio``/``write_audio`` (WAV, FLAC, raw, ...),
``read_frames``/``write_frames`` (.bit, .g729; a frame there may also be None: lost or damaged), and
``Capture`` (RTP in pcap/pcapng).

Errors the codec library reports are ``g729.Error`` (a ``ValueError``) with the library's message and
its negative ``code``; files that cannot be read or written raise ``g729.FileError`` (an ``OSError``)
with the tool's message; a wrong type is a ``TypeError``.
"""

from ._g729 import (  # noqa: F401
    FRAME_SAMPLES,
    SAMPLE_RATE,
    SID_FRAME_BYTES,
    SPEECH_FRAME_BYTES,
    Decoder,
    Encoder,
    Error,
    FileError,
    library_version,
)
from .capture import CallAnalysis, Capture, PlacedFrames  # noqa: F401

__version__ = library_version


def encode(samples, dtx=False):
    """Encodes a whole signal: the frames of ``Encoder(dtx).encode(samples)`` and its ``flush()``
    (a last partial frame is padded with zeros, as the g729 tool pads it)."""
    encoder = Encoder(dtx=dtx)
    return encoder.encode(samples) + encoder.flush()


def decode(data):
    """Decodes a list of frames or one RTP payload with a new Decoder; returns numpy int16."""
    return Decoder().decode(data)


def read_audio(path, format=None, with_notes=False):
    """Reads an audio file as the tool reads it: numpy int16, mono at 8000 Hz (mixed and resampled when
    it is not; ``with_notes=True`` also returns the list of conversions made). ``format`` overrides the
    extension ("wav", "raw", "ul", ...)."""
    samples, notes = _g729._read_audio(str(path), format or "")
    return (samples, notes) if with_notes else samples


def write_audio(path, samples, format=None):
    """Writes int16 samples at 8000 Hz as the extension (or ``format``) says, through a temporary file
    renamed into place."""
    _g729._write_audio(str(path), samples, format or "")


def read_frames(path, format=None):
    """The frames of a .bit or .g729 file: bytes of 10 or 2, b"" not transmitted, None missing."""
    return _g729._read_frames(str(path), format or "")


def write_frames(path, frames, format=None):
    """Writes frames (as read_frames gives them) to a .bit file, or a .g729 file (speech frames and
    one final SID only)."""
    _g729._write_frames(str(path), frames, format or "")
