"""The archive job's throughput on its local Dask cluster against the tool on the same captures:
`python3 -m g729.archive CAPTURES -o DIR --workers N` against the tool run N at a time (its batches,
`-o DIR --jobs N`, refuse captures) doing the same work per capture, `g729 decode` and `g729 report
--json`, and doing the decode alone; wall time of each (the job's includes starting its cluster unless
--started-cluster), in alternating rounds.

    PYTHONPATH=build/python /usr/bin/python3 python/bench/archive_bench.py --tool build/bin/g729 \\
        [--captures 48] [--seconds 60] [--jobs 4] [--rounds 3]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np


def make_captures(tool, where, count, seconds, speech):
    samples = np.fromfile(speech, dtype="<i2")
    raw = os.path.join(where, "speech.raw")
    np.resize(samples, int(seconds * 8000)).astype("<i2").tofile(raw)
    paths = []
    for i in range(count):
        path = os.path.join(where, f"call{i:03d}.pcap")
        subprocess.run([tool, "-q", "encode", "--dtx", "--loss", "2", "--seed", str(i), raw, path], check=True)
        paths.append(path)
    return paths


def timed(command, env=None):
    started = time.perf_counter()
    subprocess.run(command, check=True, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - started


def tool_runs(tool, paths, out, jobs, report):
    """Decodes (and with report, reports on) each capture with runs of the tool, jobs captures at a time."""
    def one(path):
        name = os.path.join(out, os.path.splitext(os.path.basename(path))[0])
        subprocess.run([tool, "-q", "decode", path, name + ".wav"], check=True)
        if report:
            subprocess.run([tool, "-q", "report", path, name + ".html", "--json", name + ".json"], check=True)

    started = time.perf_counter()
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        list(pool.map(one, paths))
    return time.perf_counter() - started


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--speech", default="/usr/share/codec2/raw/kristoff.raw")
    parser.add_argument("--captures", type=int, default=48)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--started-cluster", action="store_true",
                        help="run the job on a cluster of --jobs workers started beforehand (no start-up in its time)")
    args = parser.parse_args()
    scheduler = []
    if args.started_cluster:
        from distributed import LocalCluster

        cluster = LocalCluster(n_workers=args.jobs, threads_per_worker=1, dashboard_address="127.0.0.1:0")
        scheduler = ["--scheduler", cluster.scheduler_address]

    where = tempfile.mkdtemp(prefix="archive-bench-")
    try:
        paths = make_captures(args.tool, where, args.captures, args.seconds, args.speech)
        audio = args.captures * args.seconds
        job, same, decode = [], [], []
        for round_ in range(args.rounds):
            for out in ("job", "same", "decode"):
                shutil.rmtree(os.path.join(where, out), ignore_errors=True)
            os.mkdir(os.path.join(where, "same"))
            os.mkdir(os.path.join(where, "decode"))
            job.append(timed([sys.executable, "-m", "g729.archive", *paths, "-o", os.path.join(where, "job"),
                              "--workers", str(args.jobs), *scheduler]))
            same.append(tool_runs(args.tool, paths, os.path.join(where, "same"), args.jobs, report=True))
            decode.append(tool_runs(args.tool, paths, os.path.join(where, "decode"), args.jobs, report=False))
            print(f"round {round_ + 1}: archive job {job[-1]:.2f} s, tool decode and report {same[-1]:.2f} s, "
                  f"tool decode alone {decode[-1]:.2f} s")
        for what, times in (("archive job", job), ("tool decode and report", same), ("tool decode alone", decode)):
            best = statistics.median(times)
            print(f"{what}: median {best:.2f} s for {args.captures} captures of {args.seconds:.0f} s, "
                  f"{args.jobs} at a time: {args.captures / best:.1f} captures/s, {audio / best:.0f}x real time")
        print(f"ratio job / tool doing the same (median of rounds): "
              f"{statistics.median(j / t for j, t in zip(job, same)):.2f}")
    finally:
        shutil.rmtree(where, ignore_errors=True)
        if args.started_cluster:
            cluster.close()


if __name__ == "__main__":
    main()
