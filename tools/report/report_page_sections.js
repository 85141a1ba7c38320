// The report page: its sections, per call and direction, from the page head to a stream's summary, score,
// players and faults.

// ---- The document ----

function readDocument() {
  const source = document.getElementById("report-data");
  if (!source) throw new Error("the page holds no report data");
  try {
    return JSON.parse(source.textContent);
  } catch (e) {
    throw new Error("the report data in this page is not valid JSON (" + e.message + ")");
  }
}

// Seconds from the capture's first packet of a stream's first and last moment, from whatever it has.
function streamSpan(stream) {
  const t = field(stream, "timeline.t");
  let start = null;
  let end = null;
  const widen = (a, b) => {
    if (num(a)) start = start === null ? a : Math.min(start, a);
    if (num(b)) end = end === null ? b : Math.max(end, b);
  };
  if (isArray(t) && t.length) {
    const bin = field(stream, "timeline.bin_s");
    widen(t[0], t[t.length - 1] + (num(bin) ? bin : 0));
  }
  const t0 = audioStart(stream);
  for (const name of ["waveform", "spectrogram"]) {
    const series = stream[name];
    const count = name === "waveform" ? (field(series, "min") || []).length : (field(series, "columns") || []).length;
    const bin = field(series, "bin_s");
    if (count && num(bin)) widen(t0, t0 + count * bin);
  }
  if (start !== null && end === null && num(stream.duration_s)) end = start + stream.duration_s;
  if (start === null && num(stream.duration_s)) {
    start = 0;
    end = stream.duration_s;
  }
  return { start: start, end: end };
}

// The span of a call's streams together: its directions are drawn on one time axis, so that they line up.
function callSpan(streams) {
  let start = null, end = null;
  for (const s of streams) {
    const span = streamSpan(s);
    if (num(span.start)) start = start === null ? span.start : Math.min(start, span.start);
    if (num(span.end)) end = end === null ? span.end : Math.max(end, span.end);
  }
  return { start: start, end: end };
}

// Where the decoded audio (waveform, spectrogram, players) starts in capture time: its own t0 where the
// document gives one, else the stream's first timeline bin, else the capture's start.
function audioStart(stream) {
  for (const v of [field(stream, "waveform.t0"), field(stream, "spectrogram.t0"), field(stream, "timeline.t.0")]) {
    if (num(v)) return v;
  }
  return 0;
}

// ---- Page sections ----

function pageHead(doc) {
  const capture = text(doc.capture);
  document.title = "Call report" + (capture ? " \u00b7 " + capture : "");
  const head = el("header", { class: "page-head" }, [
    el("h1", null, ["Call report", capture ? el("span", { class: "mono", text: "  " + capture }) : null]),
    el("span", {
      class: "page-meta",
      text: parts([utc(doc.generated_utc) ? "generated " + utc(doc.generated_utc) : null, text(doc.tool),
                   num(doc.version) ? "report format " + doc.version : null], " \u00b7 ")
    }),
    dataLink(doc)
  ]);
  const nodes = [head];
  if (doc.format !== "g729-call-report") {
    const format = JSON.stringify(doc.format === undefined ? null : doc.format);
    nodes.push(notice("This document does not say it is a g729 call report (format " + format +
                      "); what it holds is shown as far as it matches."));
  } else if (num(doc.version) && doc.version > 1) {
    nodes.push(notice("This report is of a newer format (version " + doc.version +
                      ") than this page knows (1): fields it does not know are not shown."));
  }
  nodes.push(settingsLine(doc.settings));
  return nodes;
}

// The document itself, saved as a file, for whoever wants to script against what this page shows.
function dataLink(doc) {
  const link = el("a", { class: "data-link", href: "#", text: "report data (JSON)" });
  link.addEventListener("click", (ev) => {
    ev.preventDefault();
    const json = document.getElementById("report-data").textContent;
    const url = URL.createObjectURL(new Blob([json], { type: "application/json" }));
    const name = (word(doc.capture) || "call").replace(/^.*\//, "") + ".report.json";
    const save = el("a", { href: url, download: name });
    document.body.appendChild(save);
    save.click();
    save.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  });
  return link;
}

function jitterBufferText(jb) {
  if (!jb || typeof jb !== "object") return null;
  const mode = word(jb.mode);
  if (mode === "fixed") return parts(["fixed", withUnit(jb.initial_ms, 0, "ms")], " ");
  const start = num(jb.initial_ms) ? "start " + jb.initial_ms + " ms" : null;
  const bounds = num(jb.min_ms) && num(jb.max_ms) ? jb.min_ms + "\u2013" + jb.max_ms + " ms" : null;
  return parts([mode, start, bounds], ", ");
}

function settingsLine(settings) {
  const item = (label, content) => [el("span", { class: "setting" }, [label + " ", el("b", null, [value(content)])])];
  const delay = field(settings, "network_delay_ms");
  const delaySource = word(field(settings, "network_delay_source"));
  return el("div", { class: "settings" }, [].concat(
    item("Jitter buffer:", jitterBufferText(field(settings, "jitter_buffer"))),
    item("One-way network delay:", num(delay) ? delay + " ms" + (delaySource ? " (" + delaySource + ")" : "") : null),
    item("Placement:", word(field(settings, "placement")))));
}

function overview(doc, streams) {
  const columns = [
    ["Stream", false], ["Call", false], ["Direction", false], ["SSRC", false], ["Source \u2192 destination", false],
    ["Payload", false], ["Duration", true], ["Packets", true], ["Lost", true], ["Jitter max", true], ["Late", true],
    ["MOS", true], ["Timestamps", false], ["Faults", true]
  ];
  const head = el("tr", null,
    columns.map(([name, numeric]) => el("th", { class: numeric ? "num" : null, text: name })));
  const rows = streams.map((s) => {
    const cells = [
      el("a", { href: "#stream-" + s.index, text: "#" + s.index }),
      value(text(s.call)),
      value(text(s.direction)),
      el("span", { class: "mono" }, [value(text(s.ssrc))]),
      el("span", { class: "mono" }, [value(route(s))]),
      value(payloadText(s)),
      value(duration(s.duration_s)),
      value(integer(s.packets)),
      lossNode(s.lost, s.loss_percent),
      value(withUnit(field(s, "jitter_ms.max"), 1, "ms")),
      value(integer(field(s, "playout.late"))),
      scoreNode(field(s, "score.mos"), field(s, "score.r")),
      timestampNode(s.timestamps),
      value(integer(field(s, "events.total")))
    ];
    return el("tr", null, cells.map((c, i) => el("td", { class: columns[i][1] ? "num" : null }, [c])));
  });
  return el("table", { class: "overview" }, [el("thead", null, [head]), el("tbody", null, rows)]);
}

function route(s) {
  return parts([text(s.source), text(s.destination)], " \u2192 ");
}

function payloadText(s) {
  const name = text(s.payload_name);
  const pt = num(s.payload_type) ? "PT " + s.payload_type : null;
  const from = word(s.payload_name_source);
  const how = parts([pt, from ? "from " + from : null], ", ");
  return parts([name, how ? "(" + how + ")" : null], " ");
}

function lossNode(lost, percent) {
  const content = parts([integer(lost), num(percent) ? "(" + percent.toFixed(2) + "\u2009%)" : null], " ");
  if (content === null) return value(null);
  return el("span", { class: num(lost) && lost > 0 ? "bad" : null, text: content });
}

// R bands of G.107's table of user satisfaction.
function satisfaction(r) {
  if (!num(r)) return null;
  if (r >= 90) return ["very satisfied", "score-good"];
  if (r >= 80) return ["satisfied", "score-good"];
  if (r >= 70) return ["some users dissatisfied", "score-fair"];
  if (r >= 60) return ["many users dissatisfied", "score-poor"];
  if (r >= 50) return ["nearly all users dissatisfied", "score-poor"];
  return ["not recommended", "score-poor"];
}

function scoreNode(mos, r) {
  if (!num(mos)) return value(null);
  const band = satisfaction(r);
  return el("span", { class: band ? band[1] : null, text: mos.toFixed(2) });
}

function timestampNode(ts) {
  const fault = word(field(ts, "fault"));
  if (fault === null) return value(null);
  if (fault === "none") return document.createTextNode("fine");
  return el("span", { class: "bad", text: fault + (word(field(ts, "placement")) ? ", by " + ts.placement : "") });
}

// ---- One stream ----

function summaryTable(rows) {
  return el("table", { class: "summary" }, [el("tbody", null, rows.map(([label, content, cls]) =>
    el("tr", null, [el("th", { text: label }), el("td", { class: cls || null }, [value(content)])])))]);
}

function card(title, body, cls) {
  return el("div", { class: "card" + (cls ? " " + cls : "") }, [el("h4", { text: title }), body]);
}

function streamCards(s) {
  const bursts = s.loss_bursts;
  const frames = s.frames;
  const ts = s.timestamps;
  const playout = s.playout;
  const audio = s.audio;
  const tsFault = word(field(ts, "fault"));
  const tsFaulty = tsFault !== null && tsFault !== "none";
  const depths = parts([fixed(field(playout, "mean_depth_ms"), 0), fixed(field(playout, "max_depth_ms"), 0)], " / ");
  const effectiveLoss = field(playout, "effective_loss_percent");
  const nonzero = (v, cls) => (num(v) && v > 0 ? cls || "bad" : null);
  const ms = (path, digits) => withUnit(field(s, path), digits, "ms");
  return el("div", { class: "cards" }, [
    scoreCard(s.score),
    card("Stream", summaryTable([
      ["Source", el("span", { class: "mono" }, [value(text(s.source))])],
      ["Destination", el("span", { class: "mono" }, [value(text(s.destination))])],
      ["SSRC", el("span", { class: "mono" }, [value(text(s.ssrc))])],
      ["Payload", payloadText(s)],
      ["First packet", utc(s.first_utc)],
      ["Last packet", utc(s.last_utc)],
      ["Duration", duration(s.duration_s)]
    ])),
    card("Packets", summaryTable([
      ["Received", integer(s.packets)],
      ["Expected", integer(s.expected)],
      ["Lost", lossNode(s.lost, s.loss_percent)],
      ["Loss bursts", integer(field(bursts, "count")), nonzero(field(bursts, "count"))],
      ["Longest / mean", parts([integer(field(bursts, "longest")), fixed(field(bursts, "mean"), 1)], " / ")],
      ["Sequence errors", integer(s.sequence_errors), nonzero(s.sequence_errors)],
      ["Duplicates", integer(s.duplicates), nonzero(s.duplicates)],
      ["Reordered", integer(s.reordered), nonzero(s.reordered)]
    ])),
    card("Timing", summaryTable([
      ["Delta mean", ms("delta_ms.mean", 1)],
      ["Delta max", ms("delta_ms.max", 1)],
      ["Jitter mean", ms("jitter_ms.mean", 2)],
      ["Jitter max", ms("jitter_ms.max", 2)],
      ["Timestamps", tsFault === "none" ? "fine" : tsFault, tsFaulty ? "bad" : null],
      ["Timestamp faults", integer(field(ts, "fault_count")), nonzero(field(ts, "fault_count"))],
      ["Placed by", word(field(ts, "placement"))]
    ])),
    card("Frames", summaryTable([
      ["Markers", integer(s.markers)],
      ["Talkspurts", integer(s.talkspurts)],
      ["Speech", integer(field(frames, "speech"))],
      ["SID", integer(num(field(frames, "sid")) ? frames.sid : s.sid_frames)],
      ["Untransmitted", integer(field(frames, "untransmitted"))],
      ["Missing", integer(field(frames, "missing")), nonzero(field(frames, "missing"))]
    ])),
    card("As a phone played it", summaryTable([
      ["Jitter buffer", word(field(playout, "mode"))],
      ["Depth mean / max", depths ? depths + "\u2009ms" : null],
      ["Late packets", integer(field(playout, "late")), nonzero(field(playout, "late"), "warn")],
      ["Effective loss", withUnit(effectiveLoss, 2, "%"), nonzero(effectiveLoss)],
      ["Audio", duration(field(audio, "seconds"))],
      ["Concealed", withUnit(field(audio, "concealed_s"), 2, "s"), nonzero(field(audio, "concealed_s"), "warn")],
      ["Comfort noise", withUnit(field(audio, "comfort_noise_s"), 2, "s")],
      ["Longest silence", withUnit(field(audio, "longest_silence_s"), 2, "s")]
    ]))
  ]);
}

function scoreCard(score) {
  const r = field(score, "r");
  const mos = field(score, "mos");
  const band = satisfaction(r);
  const assumed = field(score, "assumed");
  const ie = text(field(score, "ie"));
  const bpl = text(field(score, "bpl"));
  const body = el("div", null, [
    el("div", { class: "mos" }, [
      el("span", {
        class: "mos-value " + (band ? band[1] : num(mos) ? "" : "unknown"),
        text: num(mos) ? mos.toFixed(2) : "\u2014",
        title: num(mos) ? "MOS, conversational quality estimated by the E-model" : "not known"
      }),
      el("span", { class: "mos-unit", text: "MOS" })
    ]),
    el("div", { class: "r-line" }, [
      "R ", el("b", null, [value(fixed(r, 1))]),
      band ? el("span", { class: "band " + band[1], text: "  " + band[0] }) : null
    ]),
    summaryTable([
      ["Effective loss Ppl", withUnit(field(score, "ppl"), 2, "%")],
      ["Burst ratio", fixed(field(score, "burst_r"), 2)],
      ["Ie,eff", fixed(field(score, "ie_eff"), 1)],
      ["Ie / Bpl", ie === null && bpl === null ? null : (ie || "?") + " / " + (bpl || "?")],
      ["Delay, one-way", withUnit(field(score, "delay_ms"), 0, "ms")]
    ]),
    isArray(assumed) && assumed.length
      ? el("div", { class: "assumed-box" },
        ["Assumed:", el("ul", { class: "assumed" }, assumed.map((a) => el("li", { text: String(a) })))])
      : el("div", { class: "assumed-box",
                    text: isArray(assumed) ? "Nothing assumed." : "What was assumed is not known." })
  ]);
  return card("Score (G.107 E-model)", body, "score-card");
}

// A stream's faults worth a line above everything else: those that change how its figures are to be read.
function streamWarnings(s) {
  const notes = [];
  const fault = word(field(s, "timestamps.fault"));
  if (fault && fault !== "none") {
    const by = word(field(s, "timestamps.placement"));
    const count = field(s, "timestamps.fault_count");
    const how = by === "sequence" ? "sequence number and payload size" : by;
    const counted = num(count) ? " (" + count + (count === 1 ? " packet)" : " packets)") : "";
    notes.push("RTP timestamps " + fault + counted + (how ? ": frames placed by " + how : ""));
  }
  const name = word(s.payload_name);
  if (name && name.toUpperCase() !== "G729" && !num(field(s, "audio.seconds"))) {
    notes.push("Payload " + name + ", not G.729: not decoded");
  }
  return notes.map(notice);
}

// A file name beside the page, made a relative URL; data: URIs as they are.
function audioUrl(name) {
  if (/^data:/i.test(name)) return name;
  return name.split("/").map(encodeURIComponent).join("/");
}

function player(label, source, view) {
  const holder = el("div", { class: "player" }, [el("label", { text: label })]);
  if (typeof source !== "string" || source === "") {
    holder.appendChild(el("div", { class: "note", text: "not written" }));
    return holder;
  }
  const note = el("div", { class: "note" });
  const audio = el("audio", { controls: "", preload: "metadata", src: audioUrl(source) });
  audio.addEventListener("error", () => {
    note.className = "note bad";
    note.textContent = "cannot be played" + (/^data:/i.test(source) ? "" : ": is " + source + " beside this page?");
  });
  audio.addEventListener("loadedmetadata", () => {
    audio.dataset.duration = String(audio.duration);
    if (!/^data:/i.test(source)) note.textContent = String(source);
  });
  if (view) view.attachPlayer(audio);
  holder.appendChild(audio);
  holder.appendChild(note);
  return holder;
}

function playersRow(s, settings, view) {
  const mode = word(field(s, "playout.mode")) || word(field(settings, "jitter_buffer.mode"));
  const depth = field(s, "playout.mean_depth_ms");
  const buffer = parts([mode, "jitter buffer", num(depth) ? "of " + depth.toFixed(0) + " ms mean depth" : null], " ");
  return el("div", { class: "players" }, [
    player("As heard: through " + (mode ? (/^[aeiou]/i.test(mode) ? "an " : "a ") + buffer : "the jitter buffer") +
           ", late packets concealed", field(s, "audio.heard"), view),
    player("As delivered: every packet that arrived, in its place", field(s, "audio.delivered"), view)
  ]);
}

// Both directions of a call in one stereo file, where the document has one (calls[].audio): the conversation
// as the two ends had it, one in each ear.
function callPlayers(call, streams) {
  const heard = field(call, "audio.heard");
  const delivered = field(call, "audio.delivered");
  if (typeof heard !== "string" && typeof delivered !== "string") return null;
  const sides = streams.length === 2 ? " (left " + (word(streams[0].direction) || "#" + streams[0].index) +
                                           ", right " + (word(streams[1].direction) || "#" + streams[1].index) + ")"
                                     : "";
  return el("div", { class: "players call-players" }, [
    player("Both directions as heard, in stereo" + sides, heard, null),
    player("Both directions as delivered, in stereo" + sides, delivered, null)
  ]);
}

function eventsOf(s, doc) {
  const list = field(s, "events.list");
  if (isArray(list)) return { list: list, total: field(s, "events.total"), shown: field(s, "events.shown") };
  if (isArray(doc.faults)) {
    const mine = doc.faults.filter((f) => f && f.stream === s.index);
    return { list: mine, total: mine.length, shown: mine.length };
  }
  return null;
}

function faultsBox(events, view) {
  const box = el("div", { class: "faults-box" });
  if (events === null) {
    box.appendChild(el("h4", { text: "Faults" }));
    box.appendChild(el("div", { class: "unknown", text: "The faults of this stream are not known." }));
    return box;
  }
  const total = num(events.total) ? events.total : events.list.length;
  const listed = events.list.length;
  const first = total > listed ? " (the first " + listed + " listed)" : "";
  box.appendChild(el("h4", { text: "Faults: " + total + first }));
  if (!events.list.length) {
    box.appendChild(el("div", { class: "muted", text: total ? "None listed." : "None." }));
    return box;
  }
  const rows = events.list.map((e) => {
    const t = field(e, "t");
    const kind = word(field(e, "kind"));
    const jump = num(t) ? { onclick: () => view.jumpTo(t), title: "show and play from here", tabindex: "0",
                            onkeydown: (ev) => ev.key === "Enter" && view.jumpTo(t) } : null;
    return el("tr", jump, [
      el("td", { class: "num" }, [value(moment(t))]),
      el("td", { class: "num" }, [value(integer(field(e, "packet")))]),
      el("td", null, [el("span", { class: "kind " + faultKindClass(kind), text: kind || "?" })]),
      el("td", { class: "detail" }, [value(text(field(e, "detail")))])
    ]);
  });
  const head = el("tr", null, [el("th", { class: "num", text: "Time" }), el("th", { class: "num", text: "Packet" }),
                               el("th", { text: "Kind" }), el("th", { text: "Detail" })]);
  const table = el("table", { class: "faults" }, [el("thead", null, [head]), el("tbody", null, rows)]);
  box.appendChild(el("div", { class: rows.length > 40 ? "fault-scroll long" : "fault-scroll" }, [table]));
  return box;
}

function streamSection(s, doc, span) {
  const section = el("section", { class: "stream", id: "stream-" + s.index });
  section.appendChild(el("div", { class: "stream-head" }, [
    el("h3", { text: "Stream #" + s.index + (word(s.direction) ? "  " + s.direction : "") }),
    el("span", { class: "muted mono", text: parts([text(s.ssrc), route(s)], "   ") || "" }),
    el("span", { class: "muted", text: payloadText(s) || "" })
  ]));
  const events = eventsOf(s, doc);
  const view = plotView(s, span, events);
  for (const note of streamWarnings(s)) section.appendChild(note);
  section.appendChild(streamCards(s));
  section.appendChild(playersRow(s, doc.settings, view));
  section.appendChild(view.node);
  section.appendChild(faultsBox(events, view));
  return { node: section, view: view };
}
