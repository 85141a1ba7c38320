// The report page: the plots of one stream on one time axis (the packet timeline with its fault lanes, the
// decoded waveform, the spectrogram), each on a canvas drawn in one pass per series, with an overlay for the
// cursor and the playhead, zoom by dragging, and the players followed as they play. A series holds at most a few
// thousand bins, so a call of hours draws as fast as one of seconds.

const colours = {
  ink: "#1c232c", muted: "#5d6876", grid: "#e6eaef", axis: "#b9c1cc",
  delta: "#1f5fa8", jitter: "#0f8a7e", wave: "#2a6fb8",
  loss: "#c62828", late: "#d97706", timestamp: "#7b3fb5", other: "#4b6b8a",
  cursor: "rgba(28,35,44,0.55)", playhead: "#d81b60", selection: "rgba(31,95,168,0.14)"
};
const plotMargin = { left: 58, right: 14 };
const emptyHeight = 22;  // a plot with nothing to draw: one line that says so
const font = "11px system-ui, 'DejaVu Sans', sans-serif";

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
  // Times must be numbers and ascend, as the binary searches need; a timeline whose times do not is not drawn.
  const ascending = (ts) => isArray(ts) && ts.every((t, i) => num(t) && (i === 0 || t >= ts[i - 1]));
  const timeline = s.timeline && ascending(s.timeline.t) ? s.timeline : null;
  const n = timeline ? timeline.t.length : 0;
  const positive = (v) => num(v) && v > 0;
  const w = s.waveform;
  const wave = w && isArray(w.min) && isArray(w.max) && positive(w.bin_s) ? w : null;
  const g = s.spectrogram;
  // Bounded, as the document's series are: an image of more than 16 M cells is not a report's spectrogram.
  const spectrum = g && isArray(g.columns) && positive(g.bin_s) && positive(g.bands) &&
                       g.columns.length * g.bands <= 1 << 24 ? g : null;
  return {
    t: timeline ? timeline.t : null,
    bin: timeline && num(timeline.bin_s) && timeline.bin_s > 0 ? timeline.bin_s : 0,
    delta: timeline ? numbers(timeline.delta_ms, n) : null,
    jitter: timeline ? numbers(timeline.jitter_ms, n) : null,
    lost: timeline ? numbers(timeline.lost, n) : null,
    late: timeline ? numbers(timeline.late, n) : null,
    timestampFaults: timeline ? numbers(timeline.timestamp_faults, n) : null,
    wave: wave,
    spectrum: spectrum,
    spectrumBytes: spectrum ? decodeColumns(spectrum.columns, spectrum.bands) : null,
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

  let spectrumImage = null;
  function spectrogramImage() {
    if (spectrumImage || !series.spectrum) return spectrumImage;
    const spectrum = series.spectrum;
    const columns = spectrum.columns.length;
    const bands = spectrum.bands;
    const lut = spectrumColours();
    const image = new ImageData(Math.max(1, columns), bands);
    for (let c = 0; c < columns; ++c) {
      for (let b = 0; b < bands; ++b) {
        const level = series.spectrumBytes[c * bands + b];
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
    spectrumImage = source;
    return spectrumImage;
  }

  function drawSpectrogram() {
    const spectrum = series.spectrum;
    if (!spectrum || !spectrum.columns.length) {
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
    const columns = spectrum.columns.length;
    // The columns in view, drawn scaled into their place; smoothing off, so each column stays what it measured.
    const c0 = Math.max(0, Math.floor((shown.start - t0) / spectrum.bin_s));
    const c1 = Math.min(columns, Math.ceil((shown.end - t0) / spectrum.bin_s));
    if (c1 > c0) {
      const x0 = xOf(t0 + c0 * spectrum.bin_s, width);
      const x1 = xOf(t0 + c1 * spectrum.bin_s, width);
      const left = plotMargin.left, right = width - plotMargin.right;
      ctx.save();
      ctx.beginPath();
      ctx.rect(left, 0, right - left, plotH);
      ctx.clip();
      ctx.imageSmoothingEnabled = x1 - x0 < c1 - c0;
      ctx.imageSmoothingQuality = "high";
      ctx.drawImage(image, c0, 0, c1 - c0, spectrum.bands, x0, 0, x1 - x0, plotH);
      ctx.restore();
    }
    const maxHz = num(spectrum.max_hz) && spectrum.max_hz > 0 ? spectrum.max_hz : 4000;
    ctx.fillStyle = colours.muted;
    ctx.textAlign = "right";
    ctx.textBaseline = "middle";
    for (let hz = 0; hz <= maxHz; hz += 1000) {
      const yy = plotH - (hz / maxHz) * plotH;
      ctx.fillText(hz === 0 ? "0 Hz" : hz / 1000 + " kHz", plotMargin.left - 5, Math.min(plotH - 5, Math.max(5, yy)));
    }
    timeGrid(ctx, width, plotH, 0, true);
    frame(ctx, width, 0, plotH, null);
    const range = num(spectrum.db_min) && num(spectrum.db_max) ? "  " + spectrum.db_min + " to " + spectrum.db_max + " dB" : "";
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
