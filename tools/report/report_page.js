// The call report page: reads the report document embedded in the page (script#report-data) and draws it,
// per call and direction: the summary and score, the packet timeline, the decoded waveform and spectrogram,
// the players and the faults. Nothing is fetched. Every text from the document goes in through textContent,
// never as markup, since a capture's contents (a SIP Call-ID, a file name) are outside input. A field that is
// null is shown as not known. Each series holds at most a few thousand bins and is drawn on a canvas, one pass
// per series, so a call of hours draws as fast as one of seconds.
"use strict";

(function () {
  const colours = {
    ink: "#1c232c", muted: "#5d6876", grid: "#e6eaef", axis: "#b9c1cc",
    delta: "#1f5fa8", jitter: "#0f8a7e", wave: "#2a6fb8",
    loss: "#c62828", late: "#d97706", timestamp: "#7b3fb5", other: "#4b6b8a",
    cursor: "rgba(28,35,44,0.55)", playhead: "#d81b60", selection: "rgba(31,95,168,0.14)"
  };
  const plotMargin = { left: 58, right: 14 };
  const emptyHeight = 22;  // a plot with nothing to draw: one line that says so
  const font = "11px system-ui, 'DejaVu Sans', sans-serif";

  // ---- Small helpers: the document's fields, formatting, elements ----

  function known(v) {
    return v !== null && v !== undefined && !(typeof v === "number" && !isFinite(v));
  }

  // A finite number: what every figure must be before it is formatted or drawn.
  function num(v) {
    return typeof v === "number" && isFinite(v);
  }

  // obj.a.b.c, or null where any step is missing or null.
  function field(obj, path) {
    let v = obj;
    for (const key of path.split(".")) {
      if (v === null || v === undefined || typeof v !== "object") return null;
      v = v[key];
    }
    return v === undefined ? null : v;
  }

  function isArray(v) {
    return Array.isArray(v);
  }

  function fixed(v, digits) {
    return num(v) ? v.toFixed(digits) : null;
  }

  function el(tag, props, children) {
    const node = document.createElement(tag);
    if (props) {
      for (const [key, value] of Object.entries(props)) {
        if (value === null || value === undefined) continue;
        if (key === "class") node.className = value;
        else if (key === "text") node.textContent = value;
        else if (key.startsWith("on")) node.addEventListener(key.slice(2), value);
        else node.setAttribute(key, value);
      }
    }
    for (const child of children || []) {
      if (child === null || child === undefined) continue;
      node.appendChild(typeof child === "string" ? document.createTextNode(child) : child);
    }
    return node;
  }

  // A value, or a grey dash that says on hover it is not known.
  function value(text) {
    if (text === null || text === undefined || text === "") {
      return el("span", { class: "unknown", title: "not known", text: "\u2014" });
    }
    return typeof text === "string" ? document.createTextNode(text) : text;
  }

  function withUnit(v, digits, unit) {
    const t = fixed(v, digits);
    return t === null ? null : t + (unit ? "\u2009" + unit : "");
  }

  function integer(v) {
    return num(v) ? String(Math.round(v)) : null;
  }

  // A name or a number as text; anything else (an object, an array, a boolean) is not what the field holds.
  function text(v) {
    return typeof v === "string" ? v : num(v) ? String(v) : null;
  }

  // One of a field's words ("adaptive", "frozen", "loss"): strings only.
  function word(v) {
    return typeof v === "string" && v !== "" ? v : null;
  }

  // Joins the known parts only; null when none is known.
  function parts(list, separator) {
    const present = list.filter((p) => p !== null && p !== undefined && p !== "");
    return present.length ? present.join(separator || ", ") : null;
  }

  function clock(seconds, span) {
    if (!num(seconds)) return null;
    const sign = seconds < 0 ? "-" : "";
    if (span !== undefined && span < 120) {
      return sign + Math.abs(seconds).toFixed(span < 2 ? 2 : span < 20 ? 1 : 0) + " s";
    }
    let s = Math.round(Math.abs(seconds));
    const h = Math.floor(s / 3600);
    s -= h * 3600;
    const m = Math.floor(s / 60);
    s -= m * 60;
    const ss = (s < 10 ? "0" : "") + s;
    return sign + (h ? h + ":" + (m < 10 ? "0" : "") + m : String(m)) + ":" + ss;
  }

  // A moment of a fault, to the millisecond: seconds within the first minute, else m:ss.mmm or h:mm:ss.mmm.
  function moment(seconds) {
    if (!num(seconds)) return null;
    if (Math.abs(seconds) < 60) return seconds.toFixed(3) + " s";
    const whole = Math.floor(seconds);
    return clock(whole) + (seconds - whole).toFixed(3).slice(1);
  }

  function duration(seconds) {
    if (!num(seconds)) return null;
    if (seconds < 120) return seconds.toFixed(seconds < 10 ? 2 : 1) + " s";
    return clock(seconds) + " (" + seconds.toFixed(0) + " s)";
  }

  function utc(iso) {
    if (!word(iso)) return null;
    return iso.replace("T", " ").replace(/Z$/, " UTC");
  }

  function faultKindClass(kind) {
    return kind === "loss" || kind === "late" || kind === "timestamp" ? "kind-" + kind : "kind-other";
  }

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
      const bin = field(stream, "timeline.bin_s") || 0;
      widen(t[0], t[t.length - 1] + bin);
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
    const view = plotView(s, span, eventsOf(s, doc));
    for (const note of streamWarnings(s)) section.appendChild(note);
    section.appendChild(streamCards(s));
    section.appendChild(playersRow(s, doc.settings, view));
    section.appendChild(view.node);
    section.appendChild(faultsBox(eventsOf(s, doc), view));
    return { node: section, view: view };
  }

  // ---- The plots of one stream: timeline, waveform, spectrogram on one time axis ----

  function niceStep(range, target) {
    const raw = range / Math.max(1, target);
    const power = Math.pow(10, Math.floor(Math.log10(raw)));
    for (const m of [1, 2, 5, 10]) if (raw <= m * power) return m * power;
    return 10 * power;
  }

  function niceTimeStep(range, target) {
    const raw = range / Math.max(1, target);
    const steps = [0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900,
                   1800, 3600, 7200, 14400];
    for (const s of steps) if (raw <= s) return s;
    return 21600;
  }

  // Binary search: the last index whose start is <= t in an ascending array, or -1.
  function lastAtOrBefore(ts, t) {
    let lo = 0;
    let hi = ts.length - 1;
    let found = -1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (ts[mid] <= t) {
        found = mid;
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
    return found;
  }

  // A canvas sized to its box in device pixels, drawn in CSS pixels. The width is measured by the caller once
  // for all the plots, since reading it after a canvas has changed would lay the whole page out again.
  function fitCanvas(canvas, width, height) {
    const ratio = window.devicePixelRatio || 1;
    canvas.style.height = height + "px";
    if (canvas.width !== Math.round(width * ratio) || canvas.height !== Math.round(height * ratio)) {
      canvas.width = Math.round(width * ratio);
      canvas.height = Math.round(height * ratio);
    }
    const ctx = canvas.getContext("2d");
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.clearRect(0, 0, width, height);
    ctx.font = font;
    return { ctx: ctx, width: width, height: height };
  }

  function decodeColumns(columns, bands) {
    const out = new Uint8Array(columns.length * bands);
    for (let c = 0; c < columns.length; ++c) {
      const col = columns[c];
      if (typeof col !== "string") continue;
      let raw;
      try {
        raw = atob(col);
      } catch (e) {
        continue;  // a broken column stays at the floor
      }
      const n = Math.min(bands, raw.length);
      for (let b = 0; b < n; ++b) out[c * bands + b] = raw.charCodeAt(b);
    }
    return out;
  }

  // 256 colours from dark to bright (after matplotlib's "inferno"), for the spectrogram.
  function spectrumColours() {
    const stops = [[0, 0, 0, 4], [0.15, 31, 12, 72], [0.3, 85, 15, 109], [0.45, 136, 34, 106], [0.6, 186, 54, 85],
                   [0.72, 227, 89, 51], [0.85, 249, 140, 10], [0.93, 249, 201, 50], [1, 252, 255, 164]];
    const lut = new Uint8ClampedArray(256 * 3);
    for (let i = 0; i < 256; ++i) {
      const x = i / 255;
      let k = 0;
      while (k < stops.length - 2 && x > stops[k + 1][0]) ++k;
      const [x0, r0, g0, b0] = stops[k];
      const [x1, r1, g1, b1] = stops[k + 1];
      const f = (x - x0) / (x1 - x0);
      lut[i * 3] = r0 + f * (r1 - r0);
      lut[i * 3 + 1] = g0 + f * (g1 - g0);
      lut[i * 3 + 2] = b0 + f * (b1 - b0);
    }
    return lut;
  }

  // The series of one stream, checked once: arrays of numbers (or nulls) of one length each.
  function streamSeries(s) {
    const numbers = (a, n) => (isArray(a) && (n === undefined || a.length === n) ? a : null);
    // Times must be numbers, ascending (a bin whose time is not is left out, as the binary searches need).
    const ascending = (ts) => isArray(ts) && ts.every((t, i) => num(t) && (i === 0 || t >= ts[i - 1]));
    const timeline = s.timeline && ascending(s.timeline.t) ? s.timeline : null;
    const n = timeline ? timeline.t.length : 0;
    const positive = (v) => num(v) && v > 0;
    const w = s.waveform;
    const wave = w && isArray(w.min) && isArray(w.max) && positive(w.bin_s) ? w : null;
    const g = s.spectrogram;
    const spec = g && isArray(g.columns) && positive(g.bin_s) && positive(g.bands) && g.bands <= 4096 ? g : null;
    return {
      t: timeline ? timeline.t : null,
      bin: timeline && num(timeline.bin_s) && timeline.bin_s > 0 ? timeline.bin_s : 0,
      delta: timeline ? numbers(timeline.delta_ms, n) : null,
      jitter: timeline ? numbers(timeline.jitter_ms, n) : null,
      lost: timeline ? numbers(timeline.lost, n) : null,
      late: timeline ? numbers(timeline.late, n) : null,
      timestampFaults: timeline ? numbers(timeline.timestamp_faults, n) : null,
      wave: wave,
      spec: spec,
      specBytes: spec ? decodeColumns(spec.columns, spec.bands) : null,
      audioT0: audioStart(s)
    };
  }

  function plotView(s, span, events) {
    const series = streamSeries(s);
    const fullStart = num(span.start) ? span.start : 0;
    const full = { start: fullStart, end: num(span.end) && span.end > fullStart ? span.end : fullStart + 1 };
    let shown = { start: full.start, end: full.end };
    let cursorT = null;
    let plotWidth = 800;
    let stackHeight = 0;
    let pinnedT = null;
    let dragFrom = null;
    let playing = null;
    const players = [];

    const readout = el("span", { class: "readout", text: " " });
    const reset = el("button", { class: "reset-zoom", type: "button", text: "whole call",
                                 title: "show the whole call again (or double-click the plots)" });
    reset.style.visibility = "hidden";
    const legend = el("span", { class: "legend" }, [
      [colours.delta, "delta"], [colours.jitter, "jitter"], [colours.loss, "lost"], [colours.late, "late"],
      [colours.timestamp, "timestamp fault"], [colours.other, "other fault"]
    ].map(([c, name]) => {
      const swatch = el("i");
      swatch.style.background = c;
      return el("span", null, [swatch, name]);
    }));
    const hint = el("span", { class: "plot-hint", text: "drag to zoom, click to play from there" });
    const plot = (kind, label) => el("canvas", { class: "plot " + kind, "aria-label": label, role: "img" });
    const timeline = plot("timeline", "inter-arrival delta, jitter and faults over time");
    const waveform = plot("waveform", "decoded waveform");
    const spectrogram = plot("spectrogram", "spectrogram of the decoded audio");
    const overlay = el("canvas", { class: "overlay" });
    const stack = el("div", { class: "plot-stack" }, [timeline, waveform, spectrogram, overlay]);
    const bar = el("div", { class: "plot-bar" }, [el("h4", { text: "Timeline" }), legend, reset, hint]);
    const node = el("div", { class: "plots" }, [bar, readout, stack]);

    // Time to x and back, for a plot of the given width; both plot margins are the same on every plot.
    const inner = (width) => width - plotMargin.left - plotMargin.right;
    const xOf = (t, width) => plotMargin.left + ((t - shown.start) / (shown.end - shown.start)) * inner(width);
    const tOf = (x, width) => shown.start + ((x - plotMargin.left) / inner(width)) * (shown.end - shown.start);
    const pixelsOf = (seconds, width) => (seconds / (shown.end - shown.start)) * inner(width);

    function frame(ctx, width, top, height, label) {
      ctx.strokeStyle = colours.axis;
      ctx.lineWidth = 1;
      ctx.strokeRect(plotMargin.left + 0.5, top + 0.5, width - plotMargin.left - plotMargin.right - 1, height - 1);
      if (label) {
        ctx.fillStyle = colours.muted;
        ctx.textAlign = "left";
        ctx.textBaseline = "top";
        ctx.fillText(label, plotMargin.left + 5, top + 3);
      }
    }

    function timeGrid(ctx, width, top, height, labels) {
      const step = niceTimeStep(shown.end - shown.start, (width - plotMargin.left - plotMargin.right) / 90);
      ctx.strokeStyle = colours.grid;
      ctx.fillStyle = colours.muted;
      ctx.textAlign = "center";
      ctx.textBaseline = "top";
      ctx.beginPath();
      for (let t = Math.ceil(shown.start / step) * step; t <= shown.end + 1e-9; t += step) {
        const x = Math.round(xOf(t, width)) + 0.5;
        ctx.moveTo(x, top);
        ctx.lineTo(x, top + height);
        if (labels) {
          // The last label kept inside the canvas rather than cut at its edge.
          const label = clock(t, shown.end - shown.start);
          ctx.textAlign = x + ctx.measureText(label).width / 2 > width ? "right" : "center";
          ctx.fillText(label, ctx.textAlign === "right" ? width - 1 : x, top + height + 3);
        }
      }
      ctx.stroke();
    }

    function valueAxis(ctx, top, height, lo, hi, unit) {
      const step = niceStep(hi - lo, height / 22);
      ctx.fillStyle = colours.muted;
      ctx.textAlign = "right";
      ctx.textBaseline = "middle";
      const y = (v) => top + height - ((v - lo) / (hi - lo)) * height;
      for (let v = Math.ceil(lo / step) * step; v <= hi + 1e-9; v += step) {
        const digits = step < 1 ? Math.ceil(-Math.log10(step)) : 0;
        const at = Math.min(top + height - 5, Math.max(top + 5, y(v)));
        ctx.fillText(v.toFixed(digits) + (unit ? " " + unit : ""), plotMargin.left - 5, at);
        ctx.strokeStyle = colours.grid;
        ctx.beginPath();
        ctx.moveTo(plotMargin.left, Math.round(y(v)) + 0.5);
        ctx.lineTo(plotMargin.left + 4, Math.round(y(v)) + 0.5);
        ctx.stroke();
      }
      return y;
    }

    // One path through the series, each pixel column drawn as the span of the bins in it, so that a spike in
    // thousands of bins still shows; a null bin breaks the line.
    function envelope(ctx, width, ts, values, y, colour) {
      const first = Math.max(0, lastAtOrBefore(ts, shown.start));
      ctx.strokeStyle = colour;
      ctx.lineWidth = 1.25;
      ctx.beginPath();
      let column = null;
      let lo = 0;
      let hi = 0;
      let open = false;
      const flush = () => {
        if (column === null) return;
        // At least a pixel and a half tall, so that a bin alone between two unknown ones still shows.
        const bottom = Math.max(y(lo), y(hi) + 1.5);
        if (open) ctx.lineTo(column + 0.5, bottom);
        else ctx.moveTo(column + 0.5, bottom);
        ctx.lineTo(column + 0.5, y(hi));
        open = true;
      };
      for (let i = first; i < ts.length && ts[i] <= shown.end; ++i) {
        const v = values[i];
        if (!num(v)) {
          flush();
          column = null;
          open = false;
          continue;
        }
        const x = Math.floor(xOf(ts[i], width));
        if (x !== column) {
          flush();
          column = x;
          lo = hi = v;
        } else {
          lo = Math.min(lo, v);
          hi = Math.max(hi, v);
        }
      }
      flush();
      ctx.stroke();
    }

    function maxOf(values, floor) {
      let m = floor;
      if (values) for (const v of values) if (num(v) && v > m) m = v;
      return m;
    }

    // Counts per bin as bars in a lane: the height says how many, on a square-root scale so that one lost packet
    // stays visible beside a burst of fifty.
    function countBars(ctx, width, ts, counts, top, height, colour) {
      if (!counts) return 0;
      const biggest = maxOf(counts, 1);
      const binWidth = Math.max(1, pixelsOf(series.bin, width));
      ctx.fillStyle = colour;
      let total = 0;
      for (let i = Math.max(0, lastAtOrBefore(ts, shown.start)); i < ts.length && ts[i] <= shown.end; ++i) {
        const c = counts[i];
        if (!num(c) || c <= 0) continue;
        total += c;
        const h = Math.max(2, Math.sqrt(c / biggest) * (height - 2));
        ctx.fillRect(Math.floor(xOf(ts[i], width)), top + height - h, Math.ceil(binWidth), h);
      }
      return total;
    }

    function eventTicks(ctx, width, kinds, top, height, colour) {
      if (!events) return;
      ctx.fillStyle = colour;
      for (const e of events.list) {
        if (!e || !num(e.t) || kinds.indexOf(e.kind) < 0 || e.t < shown.start || e.t > shown.end) continue;
        ctx.fillRect(Math.floor(xOf(e.t, width)), top + 1, 2, height - 2);
      }
    }

    function laneLabel(ctx, top, height, label) {
      ctx.fillStyle = colours.muted;
      ctx.textAlign = "right";
      ctx.textBaseline = "middle";
      ctx.fillText(label, plotMargin.left - 5, top + height / 2);
    }

    function drawTimeline() {
      const deltaH = 96, jitterH = 64, laneH = 14, gap = 6;
      if (!series.t || !series.t.length) {
        const { ctx, width } = fitCanvas(timeline, plotWidth, emptyHeight);
        frame(ctx, width, 0, emptyHeight, "no packet timeline in this report");
        timeline.dataset.drawn = "empty";
        return;
      }
      const height = deltaH + gap + jitterH + gap + 3 * laneH + 18;
      const { ctx, width } = fitCanvas(timeline, plotWidth, height);
      let top = 0;
      timeGrid(ctx, width, top, deltaH, false);
      if (series.delta) {
        const y = valueAxis(ctx, top, deltaH, 0, maxOf(series.delta, 40) * 1.08, "ms");
        envelope(ctx, width, series.t, series.delta, y, colours.delta);
      }
      frame(ctx, width, top, deltaH, series.delta ? "inter-arrival delta" : "inter-arrival delta not known");
      top += deltaH + gap;
      timeGrid(ctx, width, top, jitterH, false);
      if (series.jitter) {
        const y = valueAxis(ctx, top, jitterH, 0, maxOf(series.jitter, 2) * 1.1, "ms");
        envelope(ctx, width, series.t, series.jitter, y, colours.jitter);
      }
      frame(ctx, width, top, jitterH, series.jitter ? "jitter (RFC 3550)" : "jitter not known");
      top += jitterH + gap;
      // Each lane from its per-bin counts; where the document has none, from the listed faults of that kind.
      const bars = (counts, colour) => () => countBars(ctx, width, series.t, counts, top, laneH, colour);
      const lanes = [
        ["lost", bars(series.lost, colours.loss), series.lost ? null : ["loss"], colours.loss],
        ["late", bars(series.late, colours.late), series.late ? null : ["late"], colours.late],
        ["faults", () => {
          if (series.timestampFaults) bars(series.timestampFaults, colours.timestamp)();
          else eventTicks(ctx, width, ["timestamp"], top, laneH, colours.timestamp);
          eventTicks(ctx, width, ["duplicate", "reorder", "malformed"], top, laneH, colours.other);
        }, null, null]
      ];
      for (const [label, bars, fallbackKinds, colour] of lanes) {
        ctx.fillStyle = "#f7f8fa";
        ctx.fillRect(plotMargin.left, top, width - plotMargin.left - plotMargin.right, laneH - 1);
        bars();
        if (fallbackKinds) eventTicks(ctx, width, fallbackKinds, top, laneH, colour);
        laneLabel(ctx, top, laneH, label);
        top += laneH;
      }
      timeGrid(ctx, width, top, 0, true);
      timeline.dataset.drawn = "1";
    }

    function drawWaveform() {
      const wave = series.wave;
      if (!wave) {
        const { ctx, width } = fitCanvas(waveform, plotWidth, emptyHeight);
        frame(ctx, width, 0, emptyHeight, "no decoded waveform in this report");
        waveform.dataset.drawn = "empty";
        return;
      }
      const height = 110;
      const { ctx, width } = fitCanvas(waveform, plotWidth, height);
      timeGrid(ctx, width, 0, height, false);
      // Full scale is 1; a louder series (not clipped by the decoder) widens the axis rather than leaving it.
      let lowest = 0;
      for (const v of wave.min) if (num(v) && v < lowest) lowest = v;
      const scale = Math.max(1, maxOf(wave.max, 0), -lowest);
      const y = valueAxis(ctx, 0, height, -scale, scale, "");
      ctx.strokeStyle = colours.grid;
      ctx.beginPath();
      ctx.moveTo(plotMargin.left, Math.round(y(0)) + 0.5);
      ctx.lineTo(width - plotMargin.right, Math.round(y(0)) + 0.5);
      ctx.stroke();
      // Each pixel column: the lowest minimum and the highest maximum of the bins in it.
      const n = Math.min(wave.min.length, wave.max.length);
      const t0 = series.audioT0;
      const firstBin = Math.max(0, Math.floor((shown.start - t0) / wave.bin_s));
      ctx.fillStyle = colours.wave;
      const binWidth = Math.max(1, Math.ceil(pixelsOf(wave.bin_s, width)));
      let column = null, lo = 0, hi = 0;
      const flush = () => {
        if (column !== null) ctx.fillRect(column, y(hi), binWidth, Math.max(1, y(lo) - y(hi)));
      };
      for (let i = firstBin; i < n; ++i) {
        const t = t0 + i * wave.bin_s;
        if (t > shown.end) break;
        const a = wave.min[i], b = wave.max[i];
        if (!num(a) || !num(b)) continue;
        const x = Math.floor(xOf(t, width));
        if (x !== column) {
          flush();
          column = x;
          lo = a;
          hi = b;
        } else {
          lo = Math.min(lo, a);
          hi = Math.max(hi, b);
        }
      }
      flush();
      frame(ctx, width, 0, height, "decoded waveform (as heard)");
      waveform.dataset.drawn = "1";
    }

    let specImage = null;
    function spectrogramImage() {
      if (specImage || !series.spec) return specImage;
      const spec = series.spec;
      const columns = spec.columns.length;
      const bands = spec.bands;
      const lut = spectrumColours();
      const image = new ImageData(Math.max(1, columns), bands);
      for (let c = 0; c < columns; ++c) {
        for (let b = 0; b < bands; ++b) {
          const level = series.specBytes[c * bands + b];
          const p = ((bands - 1 - b) * columns + c) * 4;  // band 0, the lowest, at the bottom
          image.data[p] = lut[level * 3];
          image.data[p + 1] = lut[level * 3 + 1];
          image.data[p + 2] = lut[level * 3 + 2];
          image.data[p + 3] = 255;
        }
      }
      const source = document.createElement("canvas");
      source.width = Math.max(1, columns);
      source.height = bands;
      source.getContext("2d").putImageData(image, 0, 0);
      specImage = source;
      return specImage;
    }

    function drawSpectrogram() {
      const spec = series.spec;
      if (!spec || !spec.columns.length) {
        const { ctx, width } = fitCanvas(spectrogram, plotWidth, emptyHeight + 18);
        timeGrid(ctx, width, emptyHeight, 0, true);
        frame(ctx, width, 0, emptyHeight, "no spectrogram in this report");
        spectrogram.dataset.drawn = "empty";
        return;
      }
      const plotH = 120;
      const height = plotH + 18;
      const { ctx, width } = fitCanvas(spectrogram, plotWidth, height);
      const image = spectrogramImage();
      const t0 = series.audioT0;
      const columns = spec.columns.length;
      // The columns in view, drawn scaled into their place; smoothing off, so each column stays what it measured.
      const c0 = Math.max(0, Math.floor((shown.start - t0) / spec.bin_s));
      const c1 = Math.min(columns, Math.ceil((shown.end - t0) / spec.bin_s));
      if (c1 > c0) {
        const x0 = xOf(t0 + c0 * spec.bin_s, width);
        const x1 = xOf(t0 + c1 * spec.bin_s, width);
        const left = plotMargin.left, right = width - plotMargin.right;
        ctx.save();
        ctx.beginPath();
        ctx.rect(left, 0, right - left, plotH);
        ctx.clip();
        ctx.imageSmoothingEnabled = x1 - x0 < c1 - c0;
        ctx.imageSmoothingQuality = "high";
        ctx.drawImage(image, c0, 0, c1 - c0, spec.bands, x0, 0, x1 - x0, plotH);
        ctx.restore();
      }
      const maxHz = num(spec.max_hz) && spec.max_hz > 0 ? spec.max_hz : 4000;
      ctx.fillStyle = colours.muted;
      ctx.textAlign = "right";
      ctx.textBaseline = "middle";
      for (let hz = 0; hz <= maxHz; hz += 1000) {
        const yy = plotH - (hz / maxHz) * plotH;
        ctx.fillText(hz === 0 ? "0 Hz" : hz / 1000 + " kHz", plotMargin.left - 5, Math.min(plotH - 5, Math.max(5, yy)));
      }
      timeGrid(ctx, width, plotH, 0, true);
      frame(ctx, width, 0, plotH, null);
      const range = num(spec.db_min) && num(spec.db_max) ? "  " + spec.db_min + " to " + spec.db_max + " dB" : "";
      const label = "spectrogram" + range;
      ctx.fillStyle = "rgba(20,20,30,0.6)";
      ctx.fillRect(plotMargin.left + 1, 1, ctx.measureText(label).width + 9, 16);
      ctx.fillStyle = "#ffffff";
      ctx.textAlign = "left";
      ctx.textBaseline = "top";
      ctx.fillText(label, plotMargin.left + 5, 3);
      spectrogram.dataset.drawn = "1";
    }

    function drawOverlay() {
      const height = stackHeight;
      const { ctx, width } = fitCanvas(overlay, plotWidth, height);
      const line = (t, colour, w) => {
        if (!num(t) || t < shown.start || t > shown.end) return;
        const x = Math.round(xOf(t, width)) + 0.5;
        ctx.strokeStyle = colour;
        ctx.lineWidth = w;
        ctx.beginPath();
        ctx.moveTo(x, 0);
        ctx.lineTo(x, height);
        ctx.stroke();
      };
      if (dragFrom !== null && cursorT !== null) {
        const a = xOf(Math.min(dragFrom, cursorT), width), b = xOf(Math.max(dragFrom, cursorT), width);
        ctx.fillStyle = colours.selection;
        ctx.fillRect(a, 0, b - a, height);
      }
      line(pinnedT, colours.timestamp, 1);
      if (playing) line(series.audioT0 + playing.currentTime, colours.playhead, 1.5);
      line(cursorT, colours.cursor, 1);
    }

    function describe(t) {
      const bits = [moment(t).padStart(12)];
      if (series.t && series.t.length) {
        const i = lastAtOrBefore(series.t, t);
        if (i >= 0 && t < series.t[i] + Math.max(series.bin, 1e-9)) {
          const at = (arr, digits, unit) => (arr && num(arr[i]) ? arr[i].toFixed(digits) + unit : "\u2014");
          bits.push("delta " + at(series.delta, 1, " ms"), "jitter " + at(series.jitter, 2, " ms"),
                    "lost " + at(series.lost, 0, ""), "late " + at(series.late, 0, ""));
        }
      }
      const wave = series.wave;
      if (wave) {
        const i = Math.floor((t - series.audioT0) / wave.bin_s);
        if (i >= 0 && i < wave.min.length && num(wave.min[i]) && num(wave.max[i])) {
          bits.push("wave " + wave.min[i].toFixed(2) + "\u2026" + wave.max[i].toFixed(2));
        }
      }
      return bits.join("   ");
    }

    function drawAll(width) {
      if (width) plotWidth = Math.max(200, width);
      drawTimeline();
      drawWaveform();
      drawSpectrogram();
      stackHeight = [timeline, waveform, spectrogram].reduce((sum, c) => sum + parseFloat(c.style.height), 0);
      drawOverlay();
      reset.style.visibility = shown.start > full.start || shown.end < full.end ? "visible" : "hidden";
    }

    function eventT(ev) {
      const box = overlay.getBoundingClientRect();
      const t = tOf(ev.clientX - box.left, box.width);
      return Math.min(shown.end, Math.max(shown.start, t));
    }

    function playFrom(t) {
      const target = players.find((p) => p === playing) || players[0];
      if (!target || !isFinite(target.duration)) return;
      target.currentTime = Math.max(0, Math.min(target.duration, t - series.audioT0));
    }

    function zoomTo(a, b) {
      const centre = (a + b) / 2;
      const half = Math.max((b - a) / 2, 0.05);
      shown = { start: Math.max(full.start, centre - half), end: Math.min(full.end, centre + half) };
      drawAll();
    }

    stack.addEventListener("mousemove", (ev) => {
      cursorT = eventT(ev);
      readout.textContent = describe(cursorT);
      drawOverlay();
    });
    stack.addEventListener("mouseleave", () => {
      cursorT = null;
      dragFrom = null;
      drawOverlay();
    });
    stack.addEventListener("mousedown", (ev) => {
      dragFrom = eventT(ev);
      ev.preventDefault();
    });
    stack.addEventListener("mouseup", (ev) => {
      if (dragFrom === null) return;
      const t = eventT(ev);
      const box = overlay.getBoundingClientRect();
      const pixels = Math.abs(xOf(t, box.width) - xOf(dragFrom, box.width));
      if (pixels > 4) zoomTo(Math.min(dragFrom, t), Math.max(dragFrom, t));
      else playFrom(t);
      dragFrom = null;
      drawOverlay();
    });
    stack.addEventListener("dblclick", () => {
      shown = { start: full.start, end: full.end };
      drawAll();
    });
    reset.addEventListener("click", () => {
      shown = { start: full.start, end: full.end };
      drawAll();
    });

    function followPlayhead() {
      if (!playing || playing.paused) return;
      drawOverlay();
      requestAnimationFrame(followPlayhead);
    }

    return {
      node: node,
      width: () => stack.clientWidth,
      draw: drawAll,
      attachPlayer: (audio) => {
        players.push(audio);
        audio.addEventListener("play", () => {
          for (const other of players) if (other !== audio && !other.paused) other.pause();
          playing = audio;
          requestAnimationFrame(followPlayhead);
        });
        audio.addEventListener("seeked", drawOverlay);
        audio.addEventListener("pause", drawOverlay);
      },
      jumpTo: (t) => {
        pinnedT = t;
        if (t < shown.start || t > shown.end) {
          const half = (shown.end - shown.start) / 2;
          zoomTo(t - half, t + half);
        }
        readout.textContent = describe(t);
        playFrom(t - 0.5);
        drawOverlay();
        stack.scrollIntoView({ block: "nearest", behavior: "smooth" });
      }
    };
  }

  // ---- The page ----

  function callSpan(streams) {
    let start = null, end = null;
    for (const s of streams) {
      const span = streamSpan(s);
      if (num(span.start)) start = start === null ? span.start : Math.min(start, span.start);
      if (num(span.end)) end = end === null ? span.end : Math.max(end, span.end);
    }
    return { start: start, end: end };
  }

  function notice(message) {
    return el("div", { class: "notice", text: message });
  }

  function errorBox(message) {
    return el("div", { class: "page-error", text: message });
  }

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
})();
