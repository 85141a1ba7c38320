// The call report page: reads the report document embedded in the page (script#report-data) and draws it,
// per call and direction: the summary and score, the packet timeline, the decoded waveform and spectrogram,
// the players and the faults. Nothing is fetched; a field that is null is shown as not known. The page's
// script is this file and the three before it (fields, sections, plots), which the page carries inside one
// strict-mode function of its own.

function render() {
  const began = performance.now();
  const root = document.getElementById("report");
  let doc;
  try {
    doc = readDocument();
  } catch (e) {
    root.appendChild(errorBox("This report cannot be shown: " + e.message + "."));
    throw e;
  }
  if (!doc || typeof doc !== "object") {
    root.appendChild(errorBox("This report cannot be shown: its data is not a JSON object."));
    throw new Error("report data is not an object");
  }
  for (const n of pageHead(doc)) root.appendChild(n);

  const streams = (isArray(doc.streams) ? doc.streams : []).filter((s) => s && typeof s === "object");
  streams.forEach((s, i) => {
    if (!num(s.index)) s.index = i;
  });
  if (!streams.length) {
    root.appendChild(el("div", { class: "notice", text: "No RTP stream was found in this capture." }));
  } else {
    root.appendChild(el("h2", { text: "Streams" }));
    root.appendChild(el("div", { class: "overview-scroll" }, [overview(doc, streams)]));
  }

  // Calls in the document's order, each with its directions on one shared time axis; streams in no call last.
  const byIndex = new Map(streams.map((s) => [s.index, s]));
  const placed = new Set();
  const groups = [];
  for (const call of isArray(doc.calls) ? doc.calls : []) {
    if (!call || typeof call !== "object") continue;
    const members = (isArray(call.streams) ? call.streams : []).map((i) => byIndex.get(i))
      .filter((s) => s && !placed.has(s));
    members.forEach((s) => placed.add(s));
    groups.push({ call: call, streams: members });
  }
  const loose = streams.filter((s) => !placed.has(s));
  if (loose.length) groups.push({ call: null, streams: loose });

  const views = [];
  const failures = [];
  for (const group of groups) {
    const call = group.call;
    const outside = groups.length > 1 ? "Streams in no call" : "Streams";
    const title = call ? (word(call.label) || "call " + (text(call.id) || "?")) : outside;
    const callId = call ? word(call.sip_call_id) : null;
    const section = el("section", { class: "call" }, [
      el("h2", null, [
        title.charAt(0).toUpperCase() + title.slice(1),
        callId ? el("span", { class: "muted mono", text: "   SIP Call-ID " + callId })
               : call ? el("span", { class: "muted", text: "   no SIP seen" }) : null
      ])
    ]);
    if (!group.streams.length) {
      section.appendChild(el("div", { class: "muted", text: "No stream of this call is in the report." }));
    }
    if (call) {
      const both = callPlayers(call, group.streams);
      if (both) section.appendChild(both);
    }
    const span = callSpan(group.streams);
    for (const s of group.streams) {
      try {
        const built = streamSection(s, doc, span);
        section.appendChild(built.node);
        views.push(built.view);
      } catch (e) {
        section.appendChild(errorBox("Stream #" + s.index + " cannot be shown: " + e.message));
        failures.push(e);
      }
    }
    root.appendChild(section);
  }

  const streamIndices = new Set(streams.map((s) => s.index));
  const orphans = (isArray(doc.faults) ? doc.faults : []).filter((f) => f && !streamIndices.has(f.stream));
  if (orphans.length) {
    root.appendChild(el("h2", { text: "Faults of the capture" }));
    root.appendChild(faultsBox({ list: orphans, total: orphans.length }, { jumpTo: () => {} }));
  }

  // Drawn once laid out, and again when the width changes.
  const drawViews = () => {
    const widths = views.map((v) => v.width());
    for (const [i, v] of views.entries()) {
      try {
        v.draw(widths[i]);
      } catch (e) {
        failures.push(e);
      }
    }
  };
  drawViews();
  let lastWidth = root.clientWidth;
  let pending = false;
  window.addEventListener("resize", () => {
    if (pending || root.clientWidth === lastWidth) return;
    pending = true;
    requestAnimationFrame(() => {
      pending = false;
      lastWidth = root.clientWidth;
      drawViews();
    });
  });
  root.dataset.renderMs = (performance.now() - began).toFixed(1);
  root.dataset.state = failures.length ? "failed" : "drawn";
  if (failures.length) throw failures[0];
}

render();
