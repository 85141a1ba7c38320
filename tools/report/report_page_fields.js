// The report page, its first part: reading the document's fields, each of which may be null or of a type it
// should not be, and writing them as text and elements. Every text from the document goes in through
// textContent, never as markup: a capture's contents (a SIP Call-ID, a file name) are outside input.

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

function notice(message) {
  return el("div", { class: "notice", text: message });
}

function errorBox(message) {
  return el("div", { class: "page-error", text: message });
}
