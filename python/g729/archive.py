"""Decodes and analyses an archive of call captures in parallel on Dask's distributed scheduler.

    python3 -m g729.archive CAPTURE... -o DIR [--scheduler tcp://HOST:PORT] [--workers N]

Per capture NAME (its file name without the extension; a hash of its path is added when two inputs
share a name) DIR receives, for each G.729 stream K (each direction of a call, numbered as the tool's
`--stream K` numbers them), NAME.sK.wav, what `g729 decode --stream K` writes, and NAME.sK.heard.wav,
the direction as heard through the playout buffer; and NAME.json, the call analysis: the document of
`g729 report --json` whose players name those files, with "archive" added (the capture and the size and
modification time it was done from). DIR/summary.csv has a row per G.729 stream (or per capture without
any) for the whole archive, failures included with their error. A capture that fails does not stop the
others; the exit status is 1 when any failed. A capture damaged midway fails unless --keep-partial. A
rerun skips the captures whose NAME.json says they were done from the same file. Every file is written
to a temporary name and renamed, so an interrupted run leaves nothing half written. Progress goes to
stderr.

Without --scheduler a local cluster of worker processes is started (one per core, at most one per
capture); with it, the job runs on that cluster, whose workers must import this package.
"""

import argparse
import csv
import hashlib
import io
import json
import os
import sys
import time

SUMMARY_NAME = "summary.csv"
SUMMARY_FIELDS = [
    "capture", "name", "status", "error", "stream", "call", "direction", "ssrc", "source", "destination",
    "payload_type", "packets", "expected", "lost", "loss_percent", "duplicates", "reordered", "jitter_ms_mean",
    "jitter_ms_max", "late", "effective_loss_percent", "r", "mos", "seconds", "concealed_s", "wav", "heard_wav",
]


# ---- one capture, on a worker ---------------------------------------------------------------------

def write_atomically(path, data):
    """Writes bytes to a temporary file beside path, then renames it into place."""
    temporary = f"{path}.tmp-{os.getpid()}"
    try:
        with open(temporary, "wb") as out:
            out.write(data)
            out.flush()
            os.fsync(out.fileno())
        os.replace(temporary, path)
    except BaseException:
        if os.path.exists(temporary):
            os.unlink(temporary)
        raise


def source_identity(path):
    status = os.stat(path)
    return {"size": status.st_size, "mtime_ns": status.st_mtime_ns}


def archive_capture(path, out_dir, name, keep_partial=False):
    """Decodes and analyses one capture into out_dir; returns its record (never raises for a fault of
    the capture: the record then says "failed" and why)."""
    import g729  # on the worker

    record = {"capture": path, "name": name, "status": "done", "error": "", "streams": []}
    written = []
    try:
        identity = source_identity(path)
        capture = g729.Capture(path, keep_partial=keep_partial)
        analysis = capture.analyse()
        document = analysis.document
        for stream in document["streams"]:
            if stream["payload_name"] != "G729" or not stream.get("audio"):
                continue
            prefix = f"{name}.s{stream['index']}"
            for suffix, samples in ((".wav", capture.decode(stream)), (".heard.wav", analysis.heard(stream))):
                g729.write_audio(os.path.join(out_dir, prefix + suffix), samples)
                written.append(os.path.join(out_dir, prefix + suffix))
            stream["audio"]["delivered"] = prefix + ".wav"
            stream["audio"]["heard"] = prefix + ".heard.wav"
        document["archive"] = {"capture": path, "source": identity}
        # Written last: its presence says the capture is done.
        write_atomically(os.path.join(out_dir, f"{name}.json"), (json.dumps(document, indent=1) + "\n").encode())
        record["streams"] = summary_streams(document)
    except Exception as error:  # a broken capture is reported, not fatal
        record.update(status="failed", error=f"{type(error).__name__}: {error}")
        for path_written in written:  # no audio without the analysis that says it is whole
            os.unlink(path_written)
    return record


def summary_streams(document):
    rows = []
    for stream in document["streams"]:
        if stream["payload_name"] != "G729":
            continue
        audio, playout, score = stream.get("audio") or {}, stream.get("playout") or {}, stream.get("score") or {}
        rows.append({
            **{k: stream.get(k) for k in ("call", "direction", "ssrc", "source", "destination", "payload_type",
                                          "packets", "expected", "lost", "loss_percent", "duplicates", "reordered")},
            "stream": stream["index"],
            "jitter_ms_mean": (stream.get("jitter_ms") or {}).get("mean"),
            "jitter_ms_max": (stream.get("jitter_ms") or {}).get("max"),
            "late": playout.get("late"),
            "effective_loss_percent": playout.get("effective_loss_percent"),
            "r": score.get("r"),
            "mos": score.get("mos"),
            "seconds": audio.get("seconds"),
            "concealed_s": audio.get("concealed_s"),
            "wav": audio.get("delivered"),
            "heard_wav": audio.get("heard"),
        })
    return rows


# ---- the archive, on the client ---------------------------------------------------------------------

def unique_paths(paths):
    """Absolute paths, a file named twice (by any path to it) kept once, where first named."""
    seen, unique = set(), []
    for path in paths:
        real = os.path.realpath(path)
        if real not in seen:
            seen.add(real)
            unique.append(os.path.abspath(path))
    return unique


def output_names(paths):
    """A name per capture: its file name without extension, made unique by a hash of its path."""
    stems = [os.path.splitext(os.path.basename(p))[0] for p in paths]
    names = []
    for path, stem in zip(paths, stems):
        if stems.count(stem) > 1:
            stem += "-" + hashlib.sha1(os.path.abspath(path).encode()).hexdigest()[:8]
        names.append(stem)
    return names


def done_record(path, out_dir, name):
    """The record of a capture done by an earlier run from the same file, else None."""
    try:
        with open(os.path.join(out_dir, f"{name}.json"), encoding="utf-8") as f:
            document = json.load(f)
        if document["archive"]["source"] != source_identity(path):
            return None
        return {"capture": path, "name": name, "status": "done", "error": "", "streams": summary_streams(document)}
    except (OSError, ValueError, KeyError, TypeError):
        return None


def summary_rows(records):
    rows = []
    for record in records:
        base = {"capture": record["capture"], "name": record["name"], "status": record["status"],
                "error": record["error"]}
        if record["status"] == "done" and not record["streams"]:
            base["status"] = "done, no G.729 stream"
        for stream in record["streams"] or [{}]:
            rows.append({**base, **stream})
    return rows


def write_summary(out_dir, records):
    text = io.StringIO()
    writer = csv.DictWriter(text, fieldnames=SUMMARY_FIELDS, extrasaction="ignore", lineterminator="\n")
    writer.writeheader()
    writer.writerows(summary_rows(records))
    write_atomically(os.path.join(out_dir, SUMMARY_NAME), text.getvalue().encode())


class Progress:
    """One line per capture finished, on stderr: count, share, rate and the capture's outcome."""

    def __init__(self, total, stream=sys.stderr):
        self.total, self.done, self.started, self.stream = total, 0, time.monotonic(), stream

    def report(self, record, skipped=False):
        self.done += 1
        elapsed = time.monotonic() - self.started
        what = "skipped (done before)" if skipped else record["status"]
        if record["status"] == "failed":
            what += ": " + record["error"]
        else:
            what += f", {len(record['streams'])} G.729 streams"
        print(f"[{self.done}/{self.total} {100 * self.done // max(self.total, 1)}% {elapsed:.1f} s] "
              f"{record['capture']}: {what}", file=self.stream, flush=True)


def open_client(scheduler, workers, captures):
    from distributed import Client, LocalCluster

    if scheduler:
        return Client(scheduler, timeout="60s"), None
    count = workers or max(1, min(os.cpu_count() or 1, captures))
    cluster = LocalCluster(n_workers=count, threads_per_worker=1, processes=True,
                           dashboard_address="127.0.0.1:0")
    return Client(cluster), cluster


def run(paths, out_dir, scheduler=None, workers=None, force=False, keep_partial=False, stream=sys.stderr):
    """Archives paths into out_dir; returns the records, in the order of paths."""
    os.makedirs(out_dir, exist_ok=True)
    paths = unique_paths(paths)
    names = output_names(paths)
    progress = Progress(len(paths), stream)
    records = [None] * len(paths)
    todo = []
    for i, (path, name) in enumerate(zip(paths, names)):
        records[i] = None if force else done_record(path, out_dir, name)
        if records[i] is not None:
            progress.report(records[i], skipped=True)
        else:
            todo.append(i)
    if todo:
        import importlib

        from distributed import as_completed

        # By the module's name, so that workers import it rather than get a copy of this __main__.
        task = importlib.import_module("g729.archive").archive_capture

        client, cluster = open_client(scheduler, workers, len(todo))
        try:
            futures = {client.submit(task, paths[i], os.path.abspath(out_dir), names[i], keep_partial,
                                     key=f"archive-{names[i]}-{i}", pure=False): i for i in todo}
            for future in as_completed(futures):
                i = futures[future]
                try:
                    records[i] = future.result()
                except Exception as error:  # the worker died or could not run the task
                    records[i] = {"capture": paths[i], "name": names[i], "status": "failed",
                                  "error": f"{type(error).__name__}: {error}", "streams": []}
                progress.report(records[i])
        finally:
            client.close()
            if cluster is not None:
                cluster.close()
    write_summary(out_dir, records)
    return records


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m g729.archive",
                                     description="Decode and analyse call captures on a Dask cluster.")
    parser.add_argument("captures", nargs="+", metavar="CAPTURE", help="pcap or pcapng files")
    parser.add_argument("-o", "--output", required=True, metavar="DIR", help="directory of the outputs")
    parser.add_argument("--scheduler", metavar="tcp://HOST:PORT", help="an existing Dask scheduler")
    parser.add_argument("--workers", type=int, metavar="N", help="worker processes of the local cluster")
    parser.add_argument("--force", action="store_true", help="redo captures done before")
    parser.add_argument("--keep-partial", action="store_true",
                        help="a capture damaged midway: keep what came before (else it fails)")
    args = parser.parse_args(argv)
    if args.workers is not None and args.workers < 1:
        parser.error("--workers takes a count of 1 or more")
    records = run(args.captures, args.output, args.scheduler, args.workers, args.force, args.keep_partial)
    failed = [r for r in records if r["status"] == "failed"]
    done = len(records) - len(failed)
    print(f"archive: {done} of {len(records)} captures done, {len(failed)} failed; "
          f"summary in {os.path.join(args.output, SUMMARY_NAME)}", file=sys.stderr)
    for record in failed:
        print(f"  failed: {record['capture']}: {record['error']}", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
