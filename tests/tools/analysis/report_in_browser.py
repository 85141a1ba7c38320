#!/usr/bin/env python3
"""Opens pages that `g729 report` wrote of real captures in headless Chromium: a DTX call with loss, the two
directions of one call (with their stereo players), and a call over a minute whose audio lies beside the page. Each page must draw without a
console message, with every stream's summary, score, plots, loaded players and listed faults as its JSON document
says; a screenshot of each goes into the output directory, to be looked at. The page's checks are those of the
page's own browser test (tests/tools/report). Exit 77 (skipped) where there is no Chromium.

Usage: report_in_browser.py G729_TOOL SPEECH_RAW OUT_DIR"""

import json
import os
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "report"))
import report_page_browser_test as page_test  # noqa: E402


def pcap_records(path):
    with open(path, "rb") as f:
        data = f.read()
    header, offset, records = data[:24], 24, []
    while offset + 16 <= len(data):
        seconds, micros, length, _ = struct.unpack("<IIII", data[offset:offset + 16])
        records.append((seconds * 1000000 + micros, data[offset:offset + 16 + length]))
        offset += 16 + length
    return header, records


def merge_pcaps(first, second, out):
    header, a = pcap_records(first)
    _, b = pcap_records(second)
    with open(out, "wb") as f:
        f.write(header)
        for _, record in sorted(a + b, key=lambda r: r[0]):
            f.write(record)


def main():
    tool, speech, out = os.path.abspath(sys.argv[1]), sys.argv[2], os.path.abspath(sys.argv[3])
    chromium = page_test.find_chromium()
    if chromium is None:
        print("SKIP: no chromium (Debian's chromium package, or G729_CHROMIUM)")
        return page_test.SKIPPED
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)

    def g729(*args):
        subprocess.run([tool, args[0], "-q"] + list(args[1:]), check=True, cwd=out)

    shutil.copy(speech, os.path.join(out, "speech.raw"))
    with open(os.path.join(out, "speech.raw"), "rb") as f:
        samples = f.read()
    with open(os.path.join(out, "long.raw"), "wb") as f:
        f.write(samples * (61 * 16000 // len(samples) + 1))
    g729("encode", "--dtx", "--loss", "4", "speech.raw", "lossy.pcap")
    g729("encode", "--src", "192.0.2.1:16384", "--dst", "192.0.2.2:16386", "speech.raw", "a.pcap")
    g729("encode", "--dtx", "--src", "192.0.2.2:16386", "--dst", "192.0.2.1:16384", "--ssrc", "0x1234",
         "--start", "0.05", "speech.raw", "b.pcap")
    merge_pcaps(os.path.join(out, "a.pcap"), os.path.join(out, "b.pcap"), os.path.join(out, "pair.pcap"))
    g729("encode", "--loss", "1", "long.raw", "long.pcap")

    problems = []
    for name, streams, height in (("lossy", 1, 1700), ("pair", 2, 2800), ("long", 1, 1700)):
        g729("report", name + ".pcap", name + ".html", "--json", name + ".json")
        with open(os.path.join(out, name + ".json")) as f:
            document = json.load(f)
        if len(document["streams"]) != streams:
            problems.append("%s: %d streams in the document, not %d" % (name, len(document["streams"]), streams))
        want = {s["index"]: page_test.Stream(players=2, loaded=2, faults=s["events"]["shown"])
                for s in document["streams"]}
        # The two directions of one short call are also one stereo pair of players.
        case = page_test.Case(name, want, height=height, call_players=2 if name == "pair" else 0)
        url = "file://" + os.path.join(out, name + ".html")
        status, dom, stderr = page_test.run_chromium(
            chromium, ["--enable-logging=stderr", "--v=0", "--virtual-time-budget=10000", "--dump-dom"], url, out)
        if status != 0:
            problems.append("%s: chromium --dump-dom exited %d" % (name, status))
            continue
        for line in page_test.console_lines(stderr):
            problems.append(name + ": console: " + line)
        page_test.check_page(case, page_test.parse(dom), problems)
        shot = os.path.join(out, name + ".png")
        page_test.run_chromium(chromium, ["--window-size=1400,%d" % height, "--virtual-time-budget=10000",
                                          "--screenshot=" + shot], url, out)
        if not os.path.exists(shot) or os.path.getsize(shot) < 5000:
            problems.append(name + ": no screenshot")
        print("%-6s %9d bytes; screenshot %s" % (name, os.path.getsize(os.path.join(out, name + ".html")), shot))
    if not os.path.exists(os.path.join(out, "long.s1.heard.wav")):
        problems.append("long: no long.s1.heard.wav beside the page")
    for problem in problems:
        print("FAIL " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
