#!/usr/bin/env python3
"""Opens each fixture's report page in headless Chromium and checks what a reader would see.

Per fixture: the page is rendered from its JSON document by render_report_page, Chromium loads it from a file://
URL, and the test reads its console (Chromium writes every console message, errors and uncaught exceptions
among them, to stderr as CONSOLE lines; the page itself never logs, so any such line is a fault) and the DOM as
it stands after the script ran: the overview, each stream's summary tables, its three plots drawn, its players
loaded, its faults listed, and nothing of the document's text turned into markup. A screenshot of each page goes
into the output directory, to be looked at. Exit 77 (skipped) where there is no Chromium.
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
from html.parser import HTMLParser

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report_fixtures  # noqa: E402

SKIPPED = 77

CHROMIUM_FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync", "--hide-scrollbars", "--mute-audio",
                  # Containers give /dev/shm a few MB only, too little for a long page.
                  "--disable-dev-shm-usage"]


class Stream:
    """What one stream's section must show: players (and how many load), fault rows, how each plot is drawn."""

    def __init__(self, players, loaded, faults, plots="drawn"):
        self.players = players
        self.loaded = loaded
        self.faults = faults
        self.plots = {"timeline": "1", "waveform": "1", "spectrogram": "1"} if plots == "drawn" else plots


class Case:
    def __init__(self, name, streams, texts=(), unknown_at_least=0, capture_faults=0, height=1600, driven=False,
                 error=None, call_players=0, marks=None):
        self.name = name
        self.marks = marks or {}
        self.call_players = call_players
        self.error = error
        self.driven = driven
        self.streams = streams
        self.texts = texts
        self.unknown_at_least = unknown_at_least
        self.capture_faults = capture_faults
        self.height = height


EMPTY_PLOTS = {"timeline": "empty", "waveform": "empty", "spectrogram": "empty"}

CASES = [
    Case("clean_call", {0: Stream(players=2, loaded=2, faults=0)}, texts=["4.37", "very satisfied", "0 (0.00"],
         height=1450, driven=True, marks={"loss": False, "late": False, "timestamp": False}),
    Case("lossy_call", {0: Stream(players=2, loaded=2, faults=12)},
         texts=["12 (2.40", "irregular", "many users dissatisfied", "seq 305-311",
                # The document's markup-like text shown as text, in the title and a fault's detail.
                "lossy </script> & <b>capture</b>.pcap", "</script><script>document.title='x'</script> <!--<script>"],
         height=1750, driven=True, marks={"loss": True, "late": True, "timestamp": True}),
    Case("stereo_pair", {0: Stream(players=2, loaded=2, faults=1), 1: Stream(players=2, loaded=2, faults=1)},
         texts=["A->B", "B->A", "3848276298220188511@atlanta.example.com", "in stereo (left A->B, right B->A)"],
         call_players=2, height=2600),
    Case("one_hour_call", {0: Stream(players=2, loaded=2, faults=1000), 1: Stream(players=2, loaded=2, faults=1000)},
         texts=["1:00:00", "the first 1000 listed"], height=2400),
    Case("nulls", {0: Stream(players=0, loaded=0, faults=0, plots=EMPTY_PLOTS),
                   1: Stream(players=0, loaded=0, faults=2, plots={"timeline": "1", "waveform": "1", "spectrogram": "1"}),
                   2: Stream(players=0, loaded=0, faults=0, plots=EMPTY_PLOTS)},
         texts=["frozen", "PCMU, not G.729", "Streams in no call", "no RTP header"], unknown_at_least=40, capture_faults=1,
         height=3300),
    # Every field of the wrong type (a document from elsewhere, or a broken writer): drawn as not known, no error.
    Case("wrong_types", {0: Stream(players=0, loaded=0, faults=3, plots=EMPTY_PLOTS)}, unknown_at_least=40, height=1100),
    # A document cut short (a report written halfway): the page says so, and its console carries the error.
    Case("truncated", {}, error="not valid JSON", height=300),
]


# ---- A small DOM: enough of the parsed page to find elements by tag, class and id ----

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"}


class Node:
    def __init__(self, tag, attrs, parent):
        self.tag = tag
        self.attrs = dict(attrs)
        self.parent = parent
        self.children = []
        self.text = []

    def classes(self):
        return (self.attrs.get("class") or "").split()

    def all(self, tag=None, cls=None):
        found = []
        for child in self.children:
            if (tag is None or child.tag == tag) and (cls is None or cls in child.classes()):
                found.append(child)
            found.extend(child.all(tag, cls))
        return found

    def by_id(self, ident):
        for node in [self] + self.all():
            if node.attrs.get("id") == ident:
                return node
        return None

    def text_content(self):
        return "".join(self.text) + "".join(c.text_content() for c in self.children)


class TreeBuilder(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = Node("#document", {}, None)
        self.current = self.root

    def handle_starttag(self, tag, attrs):
        node = Node(tag, attrs, self.current)
        self.current.children.append(node)
        if tag not in VOID:
            self.current = node

    def handle_startendtag(self, tag, attrs):
        self.current.children.append(Node(tag, attrs, self.current))

    def handle_endtag(self, tag):
        node = self.current
        while node is not self.root and node.tag != tag:
            node = node.parent
        if node is not self.root:
            self.current = node.parent

    def handle_data(self, data):
        self.current.text.append(data)


def parse(html):
    builder = TreeBuilder()
    builder.feed(html)
    builder.close()
    return builder.root


# ---- Chromium ----

def find_chromium():
    for candidate in (os.environ.get("G729_CHROMIUM"), shutil.which("chromium"), "/usr/bin/chromium"):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    return None


def run_chromium(chromium, extra, url, workdir):
    profile = tempfile.mkdtemp(prefix="profile-", dir=workdir)
    command = [chromium] + CHROMIUM_FLAGS + ["--user-data-dir=" + profile]
    if os.geteuid() == 0:
        command.append("--no-sandbox")  # Chromium refuses to run as root with its sandbox
    command += extra + [url]
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    try:
        out, err = process.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        out, err = process.communicate()
        raise RuntimeError("chromium did not finish within 120 s: " + " ".join(command))
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    return process.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")


def console_lines(stderr):
    return [line for line in stderr.splitlines() if ":CONSOLE" in line]


# ---- The checks of one page ----

def check_refusal(case, dom, console, problems):
    shown = " ".join(e.text_content() for e in dom.all(cls="page-error"))
    if case.error not in shown:
        problems.append("%s: the page does not say %r (it shows %r)" % (case.name, case.error, shown))
    if not any(case.error in line for line in console):
        problems.append("%s: the console does not carry the error %r" % (case.name, case.error))


def check_page(case, dom, problems):
    def fail(message):
        problems.append(case.name + ": " + message)

    report = dom.by_id("report")
    if report is None:
        fail("no main#report element")
        return
    if report.attrs.get("data-state") != "drawn":
        fail("the page did not finish drawing (data-state=%r)" % report.attrs.get("data-state"))
    for error in dom.all(cls="page-error"):
        fail("the page shows an error: " + error.text_content().strip())
    # Only the page's two script elements: its data and its code. A third would be document text become markup.
    scripts = dom.all("script")
    if len(scripts) != 2:
        fail("%d script elements in the DOM, not 2" % len(scripts))

    overview = dom.all("table", "overview")
    rows = overview[0].all("tr") if overview else []
    if len(rows) != len(case.streams) + 1:
        fail("the streams overview has %d rows, not a head and %d streams" % (len(rows), len(case.streams)))

    for index, want in case.streams.items():
        section = dom.by_id("stream-%d" % index)
        if section is None:
            fail("no section for stream %d" % index)
            continue
        where = "stream %d: " % index
        if len(section.all("table", "summary")) < 6:
            fail(where + "fewer than six summary tables")
        if not section.all(cls="mos-value"):
            fail(where + "no score")
        for plot, state in want.plots.items():
            canvases = section.all("canvas", plot)
            if len(canvases) != 1:
                fail(where + "%d %s canvases, not 1" % (len(canvases), plot))
            elif canvases[0].attrs.get("data-drawn") != state:
                fail(where + "%s drawn as %r, not %r" % (plot, canvases[0].attrs.get("data-drawn"), state))
        players = section.all("audio")
        if len(players) != want.players:
            fail(where + "%d players, not %d" % (len(players), want.players))
        loaded = [p for p in players if p.attrs.get("data-duration")]
        if len(loaded) != want.loaded:
            fail(where + "%d players loaded their audio, not %d" % (len(loaded), want.loaded))
        fault_rows = [r for t in section.all("table", "faults") for r in t.all("tbody")[0].all("tr")]
        if len(fault_rows) != want.faults:
            fail(where + "%d fault rows, not %d" % (len(fault_rows), want.faults))

    call_players = [a for c in dom.all("div", "call-players") for a in c.all("audio") if a.attrs.get("data-duration")]
    if len(call_players) != case.call_players:
        fail("%d stereo players of a call loaded, not %d" % (len(call_players), case.call_players))

    capture_rows = sum(len(t.all("tbody")[0].all("tr")) for t in dom.all("table", "faults")
                       if not any(a.tag == "section" and "stream" in a.classes() for a in ancestors(t)))
    if capture_rows != case.capture_faults:
        fail("%d faults of the capture listed outside the streams, not %d" % (capture_rows, case.capture_faults))

    text = dom.text_content()
    for expected in case.texts:
        if expected not in text:
            fail("the page does not show %r" % expected)
    unknown = len(dom.all(cls="unknown"))
    if unknown < case.unknown_at_least:
        fail("only %d fields shown as not known, expected at least %d" % (unknown, case.unknown_at_least))
    return report.attrs.get("data-render-ms")


# Used as a reader would use the plots: hover, drag a range to zoom into, click a fault in the list, resize.
# First the plots as drawn, read back pixel by pixel: how many pixels of the timeline are in the colour of each
# kind of fault mark, and how much of the spectrogram is lit above its floor. Then the reader's moves.
DRIVER = """<script>
(function () {
  const pixels = (canvas) => canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
  const near = (data, [r, g, b]) => {
    let n = 0;
    for (let p = 0; p < data.length; p += 4) {
      if (Math.abs(data[p] - r) + Math.abs(data[p + 1] - g) + Math.abs(data[p + 2] - b) < 24) ++n;
    }
    return n;
  };
  const timeline = pixels(document.querySelector("#stream-0 canvas.timeline"));
  document.body.dataset.marks = JSON.stringify({
    loss: near(timeline, [198, 40, 40]), late: near(timeline, [217, 119, 6]), timestamp: near(timeline, [123, 63, 181])
  });
  const spectrum = pixels(document.querySelector("#stream-0 canvas.spectrogram"));
  let lit = 0;
  for (let p = 0; p < spectrum.length; p += 4) if (spectrum[p] > 120) ++lit;
  document.body.dataset.spectrumLit = (lit / (spectrum.length / 4)).toFixed(3);

  const stack = document.querySelector("#stream-0 .plot-stack");
  const box = stack.getBoundingClientRect();
  const at = (f) => ({ clientX: box.left + 58 + f * (box.width - 72), clientY: box.top + 40, bubbles: true });
  stack.dispatchEvent(new MouseEvent("mousemove", at(0.3)));
  stack.dispatchEvent(new MouseEvent("mousedown", at(0.2)));
  stack.dispatchEvent(new MouseEvent("mousemove", at(0.45)));
  stack.dispatchEvent(new MouseEvent("mouseup", at(0.45)));
  const faults = document.querySelectorAll("#stream-0 table.faults tbody tr");
  if (faults.length > 8) faults[8].click();
  document.querySelector(".data-link").click();
  document.body.style.width = "900px";
  window.dispatchEvent(new Event("resize"));
  stack.dispatchEvent(new MouseEvent("mousemove", at(0.5)));
  document.body.dataset.driven = "done";
})();
</script>
"""


def check_driven(case, dom, problems):
    def fail(message):
        problems.append(case.name + " (driven): " + message)

    body = dom.all("body")
    if not body or body[0].attrs.get("data-driven") != "done":
        fail("the driving script did not run to its end")
    section = dom.by_id("stream-0")
    reset = section.all("button", "reset-zoom") if section else []
    if not reset or "visible" not in reset[0].attrs.get("style", ""):
        fail("the plots are not zoomed in after a drag (no 'whole call' button shown)")
    readout = section.all(cls="readout") if section else []
    if not readout or "delta" not in readout[0].text_content():
        fail("hovering the plots shows no readout of the values under the cursor")
    if body:
        marks = json.loads(body[0].attrs.get("data-marks") or "{}")
        for kind, shown in case.marks.items():
            if (marks.get(kind, 0) > 0) != shown:
                fail("the timeline %s %s marks (%s pixels in their colour)" % ("lacks" if shown else "has", kind,
                                                                              marks.get(kind)))
        lit = float(body[0].attrs.get("data-spectrum-lit") or 0)
        if lit < 0.2:
            fail("the spectrogram is dark: %.0f %% of its pixels lit" % (100 * lit))


def ancestors(node):
    while node.parent is not None:
        node = node.parent
        yield node


def fixture_json(name, fixtures, out):
    if name in report_fixtures.GENERATED:
        return report_fixtures.write(name, out)
    return os.path.join(fixtures, name + ".json")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--render", required=True, help="the render_report_page program")
    parser.add_argument("--fixtures", required=True, help="the directory of hand-written fixture documents")
    parser.add_argument("--out", required=True, help="where the pages and screenshots go")
    parser.add_argument("--only", help="one fixture by name")
    args = parser.parse_args()

    chromium = find_chromium()
    if chromium is None:
        print("SKIP: no chromium (Debian's chromium package, or G729_CHROMIUM)")
        return SKIPPED

    out = os.path.abspath(args.out)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    problems = []
    for case in CASES:
        if args.only and case.name != args.only:
            continue
        page = os.path.join(out, case.name + ".html")
        subprocess.run([args.render, fixture_json(case.name, args.fixtures, out), page], check=True)
        url = "file://" + page
        status, dom, stderr = run_chromium(chromium, ["--enable-logging=stderr", "--v=0", "--virtual-time-budget=10000",
                                                      "--dump-dom"], url, out)
        if status != 0:
            problems.append("%s: chromium --dump-dom exited %d:\n%s" % (case.name, status, stderr[-2000:]))
            continue
        if case.error:
            check_refusal(case, parse(dom), console_lines(stderr), problems)
            render_ms = None
        else:
            for line in console_lines(stderr):
                problems.append(case.name + ": console: " + line)
            render_ms = check_page(case, parse(dom), problems)
        shot = os.path.join(out, case.name + ".png")
        status, _, stderr = run_chromium(chromium, ["--window-size=1400,%d" % case.height, "--virtual-time-budget=10000",
                                                    "--screenshot=" + shot], url, out)
        if status != 0 or not os.path.exists(shot) or os.path.getsize(shot) < 5000:
            problems.append("%s: no screenshot (chromium exited %d)" % (case.name, status))
        print("%-14s %8d bytes, drawn in %s ms; screenshot %s" % (case.name, os.path.getsize(page), render_ms, shot))
        if case.driven:
            driven = os.path.join(out, case.name + ".driven.html")
            with open(page) as f, open(driven, "w") as g:
                g.write(f.read().replace("</body>", DRIVER + "</body>"))
            url = "file://" + driven
            status, dom, stderr = run_chromium(chromium, ["--enable-logging=stderr", "--v=0", "--window-size=1400,1750",
                                                          "--virtual-time-budget=10000", "--dump-dom"], url, out)
            for line in console_lines(stderr):
                problems.append(case.name + " (driven): console: " + line)
            check_driven(case, parse(dom), problems)
            run_chromium(chromium, ["--window-size=1400,%d" % case.height, "--virtual-time-budget=10000",
                                    "--screenshot=" + driven.replace(".html", ".png")], url, out)

    for problem in problems:
        print("FAIL " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
