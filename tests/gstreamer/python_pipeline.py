#!/usr/bin/env python3
"""The elements from Python through PyGObject, as the README shows: a file encoded by g729enc into an appsink
equals `g729 encode` byte for byte, and those frames pushed through appsrc into g729dec equal `g729 decode`.

Usage: python_pipeline.py TOOL SPEECH_RAW  (GST_PLUGIN_PATH names the plugin's directory)
Exit 77 when PyGObject or GStreamer cannot start.
"""
import os
import subprocess
import sys
import tempfile

try:
    import gi

    gi.require_version("Gst", "1.0")
    gi.require_version("GstApp", "1.0")
    from gi.repository import Gst, GstApp  # noqa: F401 (GstApp gives appsrc and appsink their methods)
except (ImportError, ValueError) as error:
    print(f"SKIP: PyGObject with GStreamer is not available: {error}", file=sys.stderr)
    sys.exit(77)


def run(pipeline):
    """Plays a pipeline to its end; the buffers its appsink "sink" got, if it has one. The appsink holds the end
    of the stream back until its samples are taken, so they are taken as they come."""
    sink = pipeline.get_by_name("sink")
    bus = pipeline.get_bus()
    pipeline.set_state(Gst.State.PLAYING)
    buffers = []
    message = None
    for _ in range(3000):
        sample = sink.try_pull_sample(10 * Gst.MSECOND) if sink is not None else None
        if sample is not None:
            buffer = sample.get_buffer()
            buffers.append(buffer.extract_dup(0, buffer.get_size()))
            continue
        message = bus.pop_filtered(Gst.MessageType.EOS | Gst.MessageType.ERROR)
        if message is not None:
            break
    pipeline.set_state(Gst.State.NULL)
    if message is None or message.type != Gst.MessageType.EOS:
        sys.exit(f"the pipeline did not end well: {message.parse_error() if message else 'no end in 30 s'}")
    return buffers


def main():
    tool, speech = sys.argv[1], sys.argv[2]
    if not Gst.init_check(None):
        print("SKIP: GStreamer cannot start", file=sys.stderr)
        return 77
    with tempfile.TemporaryDirectory() as work:
        coded = os.path.join(work, "tool.g729")
        decoded = os.path.join(work, "tool.raw")
        subprocess.run([tool, "encode", "--quiet", speech, coded], check=True)
        subprocess.run([tool, "decode", "--quiet", coded, decoded], check=True)

        frames = run(Gst.parse_launch(
            f"filesrc location={speech} ! rawaudioparse format=pcm pcm-format=s16le sample-rate=8000 num-channels=1"
            " ! g729enc ! appsink name=sink sync=false"))
        assert b"".join(frames) == open(coded, "rb").read(), "g729enc's frames differ from g729 encode"

        pipeline = Gst.parse_launch("appsrc name=src format=time caps=audio/G729,rate=8000,channels=1"
                                    " ! g729dec ! appsink name=sink sync=false")
        source = pipeline.get_by_name("src")
        for index, frame in enumerate(frames):
            buffer = Gst.Buffer.new_wrapped(frame)
            buffer.pts = index * 10 * Gst.MSECOND
            buffer.duration = 10 * Gst.MSECOND
            source.push_buffer(buffer)
        source.end_of_stream()
        samples = run(pipeline)
        assert b"".join(samples) == open(decoded, "rb").read(), "g729dec's samples differ from g729 decode"
        print(f"PyGObject: g729enc gave the tool's {len(frames)} frames and g729dec the tool's samples")
    return 0


if __name__ == "__main__":
    sys.exit(main())
