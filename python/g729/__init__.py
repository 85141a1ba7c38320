"""G.729 Annex A speech coding (with the Annex B silence compression) for Python and numpy.

Audio is 8000 Hz mono int16; a frame is 10 ms, 80 samples. Frames are ``bytes``: 10 bytes for speech,
2 for a silence descriptor (SID), ``b""`` for a frame not transmitted (DTX only). Decoded audio is a
numpy int16 array, 80 samples per frame.

    import g729
    enc = g729.Encoder(dtx=True)
    frames = enc.encode(samples) + enc.flush()       # a list of bytes, one per frame
    audio = g729.Decoder().decode(frames)            # numpy int16, 80 * len(frames) samples

Errors the codec library reports are ``g729.Error`` (a ``ValueError``) with the library's message and
its negative ``code``; a wrong type is a ``TypeError``.
"""

from ._g729 import (  # noqa: F401
    FRAME_SAMPLES,
    SAMPLE_RATE,
    SID_FRAME_BYTES,
    SPEECH_FRAME_BYTES,
    Decoder,
    Encoder,
    Error,
    library_version,
)

__version__ = library_version


def encode(samples, dtx=False):
    """Encodes a whole signal: the frames of ``Encoder(dtx).encode(samples)`` and its ``flush()``
    (a last partial frame is padded with zeros, as the g729 tool pads it)."""
    encoder = Encoder(dtx=dtx)
    return encoder.encode(samples) + encoder.flush()


def decode(data):
    """Decodes a list of frames or one RTP payload with a new Decoder; returns numpy int16."""
    return Decoder().decode(data)
