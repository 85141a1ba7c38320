"""python3 -m g729.archive on a real Dask cluster (a scheduler and two workers on 127.0.0.1, started and
stopped here) and on its own local cluster: outputs equal the tool's, failures listed, reruns skip."""

import csv
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

import numpy as np
import pytest

import g729
from g729 import archive
from conftest import run_tool
from test_analysis import comparable, uri_samples

PACKAGE_PATH = os.path.dirname(os.path.dirname(os.path.abspath(g729.__file__)))
JOB_TIMEOUT = 180


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def environment():
    env = dict(os.environ)
    env["PYTHONPATH"] = PACKAGE_PATH + os.pathsep + env.get("PYTHONPATH", "")
    return env


def stop(process):
    """Ends a process this test started, with its children (a worker's nanny has one)."""
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait(timeout=15)


@pytest.fixture(scope="module")
def scheduler(tmp_path_factory):
    """The address of a scheduler with two single-threaded workers, all on 127.0.0.1."""
    if shutil.which("dask") is None:
        pytest.skip("the dask command (python3-distributed) is missing")
    from distributed import Client

    where = tmp_path_factory.mktemp("dask")
    port = free_port()
    address = f"tcp://127.0.0.1:{port}"
    started = []
    log = open(where / "cluster.log", "wb")

    def start(*command):
        started.append(subprocess.Popen(command, env=environment(), cwd=where, stdout=log, stderr=log,
                                        start_new_session=True))

    try:
        start("dask", "scheduler", "--host", "127.0.0.1", "--port", str(port), "--no-dashboard", "--no-show")
        for n in range(2):
            start("dask", "worker", address, "--nthreads", "1", "--nworkers", "1", "--no-dashboard",
                  "--name", f"test-worker-{n}", "--death-timeout", "60", "--local-directory", str(where))
        with Client(address, timeout="60s") as client:
            client.wait_for_workers(2, timeout=60)
        yield address
    finally:
        for process in reversed(started):
            stop(process)
        log.close()


def run_archive(paths, out, *options):
    done = subprocess.run([sys.executable, "-m", "g729.archive", *map(str, paths), "-o", str(out), *options],
                          env=environment(), capture_output=True, text=True, timeout=JOB_TIMEOUT)
    return done.returncode, done.stderr


def summary(out):
    with open(out / "summary.csv", newline="") as f:
        return list(csv.DictReader(f))


@pytest.fixture
def archive_inputs(captures, tmp_path):
    """Good captures, one cut short in a packet record (done with --keep-partial only), and broken ones."""
    inputs = tmp_path / "inputs"
    inputs.mkdir()
    for name in ("plain", "dtx_lossy", "ptime30_lossy", "call"):
        shutil.copy(captures[name], inputs / f"{name}.pcap")
    data = captures["dtx"].read_bytes()
    (inputs / "cut.pcap").write_bytes(data[: len(data) // 2 + 7])
    (inputs / "broken.pcap").write_bytes(os.urandom(600))
    (inputs / "notes.pcap").write_text("not a capture\n")
    good = ["plain", "dtx_lossy", "ptime30_lossy", "call"]
    return inputs, good, ["broken", "notes", "cut"]


def check_outputs(tool, inputs, out, good, failed, tmp_path):
    """Each good capture's WAVs equal the tool's decode and its report's heard audio, its JSON the
    tool's report; the failed are listed and leave nothing."""
    rows = summary(out)
    assert {r["name"] for r in rows} == set(good) | set(failed)
    for name in good:
        capture = inputs / f"{name}.pcap"
        document = json.loads((out / f"{name}.json").read_text())
        assert document.pop("archive")["capture"] == str(capture)
        run_tool(tool, "report", "--keep-partial", capture, tmp_path / "r.html", "--json", tmp_path / "r.json")
        report = json.loads((tmp_path / "r.json").read_text())
        assert comparable(document) == comparable(report)
        g729_streams = [s for s in report["streams"] if s["payload_name"] == "G729"]
        mine = [r for r in rows if r["name"] == name]
        assert [int(r["stream"]) for r in mine] == [s["index"] for s in g729_streams]
        for row, stream, ours in zip(mine, g729_streams, [s for s in document["streams"] if s["payload_name"] == "G729"]):
            assert row["status"] == "done" and row["ssrc"] == stream["ssrc"] and float(row["mos"]) == stream["score"]["mos"]
            assert (row["wav"], row["heard_wav"]) == (ours["audio"]["delivered"], ours["audio"]["heard"])
            theirs = tmp_path / f"tool-{name}-{stream['index']}.wav"
            run_tool(tool, "decode", "--keep-partial", "--stream", stream["index"], capture, theirs)
            assert (out / row["wav"]).read_bytes() == theirs.read_bytes(), row["wav"]
            heard = g729.read_audio(out / row["heard_wav"])
            np.testing.assert_array_equal(heard, uri_samples(stream["audio"]["heard"]))
    for name in failed:
        (row,) = [r for r in rows if r["name"] == name]
        assert row["status"] == "failed" and f"{name}.pcap" in row["error"]
        assert not list(out.glob(f"{name}.*"))
    assert not [p for p in out.iterdir() if ".tmp" in p.name]


def test_archive_on_a_dask_cluster(tool, scheduler, archive_inputs, tmp_path):
    inputs, good, failed = archive_inputs
    out = tmp_path / "out"
    paths = sorted(inputs.iterdir())
    status, log = run_archive(paths, out, "--scheduler", scheduler)
    assert status == 1, log  # some failed
    assert f"{len(good)} of {len(paths)} captures done, {len(failed)} failed" in log
    assert sum(line.startswith("[") for line in log.splitlines()) == len(paths)  # progress per capture
    check_outputs(tool, inputs, out, good, failed, tmp_path)

    # A rerun skips what is done and leaves it as it was; the failed are tried again.
    before = {p.name: p.stat().st_mtime_ns for p in out.iterdir() if p.name != "summary.csv"}
    status, log = run_archive(paths, out, "--scheduler", scheduler)
    assert status == 1
    assert log.count("skipped (done before)") == len(good)
    assert {p.name: p.stat().st_mtime_ns for p in out.iterdir() if p.name != "summary.csv"} == before
    check_outputs(tool, inputs, out, good, failed, tmp_path)

    # A capture changed since is done again; one whose JSON is gone (a run stopped before it) too.
    shutil.copy(inputs / "dtx_lossy.pcap", inputs / "plain.pcap")
    (out / "call.json").unlink()
    status, log = run_archive(paths, out, "--scheduler", scheduler)
    assert log.count("skipped (done before)") == len(good) - 2
    check_outputs(tool, inputs, out, good, failed, tmp_path)


def test_a_damaged_capture_is_kept_when_asked(tool, archive_inputs, tmp_path):
    inputs, _, _ = archive_inputs
    out = tmp_path / "out"
    status, log = run_archive([inputs / "cut.pcap"], out, "--workers", "1", "--keep-partial")
    assert status == 0, log
    check_outputs(tool, inputs, out, ["cut"], [], tmp_path)
    assert json.loads((out / "cut.json").read_text())["faults"]  # where it stopped, said


def test_archive_on_its_local_cluster(tool, archive_inputs, tmp_path):
    inputs, _, _ = archive_inputs
    out = tmp_path / "out"
    status, log = run_archive([inputs / "call.pcap", inputs / "plain.pcap"], out, "--workers", "2")
    assert status == 0, log
    check_outputs(tool, inputs, out, ["call", "plain"], [], tmp_path)


def test_inputs_of_one_name_get_their_own_outputs():
    names = archive.output_names(["/a/call.pcap", "/b/call.pcap", "/a/other.pcapng"])
    assert names[2] == "other" and names[0] != names[1] and all(n.startswith("call-") for n in names[:2])
    assert archive.output_names(["/a/call.pcap"]) == ["call"]


def test_a_capture_named_twice_is_done_once(tool, archive_inputs, tmp_path):
    inputs, _, _ = archive_inputs
    out = tmp_path / "out"
    (inputs / "again.pcap").symlink_to(inputs / "plain.pcap")
    same = [inputs / "plain.pcap", inputs / "again.pcap", inputs / "." / "plain.pcap"]
    status, log = run_archive(same, out, "--workers", "1")
    assert status == 0 and "1 of 1 captures done" in log, log
    check_outputs(tool, inputs, out, ["plain"], [], tmp_path)


def test_a_capture_failing_midway_leaves_no_audio(captures, tmp_path, monkeypatch):
    # The second stream's decode fails: the first stream's WAV, already written, goes too.
    calls = []

    def failing_decode(self, stream):
        calls.append(stream["index"])
        if len(calls) == 2:
            raise g729.FileError("disk gone")
        return real_decode(self, stream)

    real_decode = g729.Capture.decode
    monkeypatch.setattr(g729.Capture, "decode", failing_decode)
    record = archive.archive_capture(str(captures["call"]), str(tmp_path), "call")
    assert record["status"] == "failed" and "disk gone" in record["error"] and calls == [1, 2]
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("arguments", [[], ["x.pcap"], ["-o", "out"], ["x.pcap", "-o", "out", "--workers", "0"]])
def test_usage_errors_exit_2(tmp_path, arguments):
    done = subprocess.run([sys.executable, "-m", "g729.archive", *arguments], env=environment(), cwd=tmp_path,
                          capture_output=True, text=True, timeout=JOB_TIMEOUT)
    assert done.returncode == 2 and "usage:" in done.stderr
    assert not (tmp_path / "out").exists()
