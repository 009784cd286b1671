// SPDX-License-Identifier: Apache-2.0
#include "monitor/status_page.h"

// Text from the agent's answers goes into the page through textContent only, never as markup: an
// outstation's address is whatever a control client sent.
constexpr char PAGE[] = R"HTML(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>DNP3 agent: outstations</title>
<style>
body { font: 14px/1.4 system-ui, sans-serif; margin: 1em; color: #1a1a1a; background: #fff; }
h1 { font-size: 1.3em; margin: 0 0 .4em; }
#summary { font-weight: bold; margin: .2em 0; }
#controls { margin: .4em 0 .8em; }
#filter { width: 30em; }
#error { color: #a00; font-weight: bold; margin-left: 1em; }
table { border-collapse: collapse; }
th, td { padding: 2px 8px; border-bottom: 1px solid #ddd; text-align: left; white-space: nowrap; }
th { background: #eee; position: sticky; top: 0; cursor: pointer; user-select: none; }
th:focus { outline: 2px solid #36c; }
th[aria-sort="ascending"]::after { content: " \25B2"; }
th[aria-sort="descending"]::after { content: " \25BC"; }
th.n, td.n { text-align: right; font-variant-numeric: tabular-nums; }
td.state { font-weight: bold; }
tr.offline td { background: #f8d0d0; }
tr.offline td.state { color: #900; }
tr.stale td { background: #fbeebb; }
tr.stale td.state { color: #7a5a00; }
tr.ok td.state { color: #176b2c; }
</style>
</head>
<body>
<h1>DNP3 agent: outstations</h1>
<p id="summary">Loading&hellip;</p>
<p id="controls"><label>Filter <input id="filter" type="search" autocomplete="off"
 placeholder="text, or column:value such as oid:3 or state:offline"></label>
<span id="shown"></span><span id="error" role="alert"></span></p>
<table>
<thead><tr id="head"></tr></thead>
<tbody id="rows"></tbody>
</table>
<section id="dialin" hidden>
<h2>Dial-in connections not matched in the last hour</h2>
<p id="dialin-counts"></p>
<table><thead><tr><th>Time</th><th>Listener</th><th>From</th><th>Outcome</th><th>Reason</th><th>Frames seen (outstation&rarr;master)</th></tr></thead>
<tbody id="dialin-rows"></tbody></table>
</section>
<script>
"use strict";
// key, heading, numeric
const COLUMNS = [
  ["oid", "oid", true], ["name", "name", false], ["endpoint", "endpoint", false], ["outstation_addr", "outstation", true],
  ["master_addr", "master", true], ["state", "state", false], ["channel", "channel", false],
  ["online", "online", false], ["stale", "stale", false], ["responding", "responding", false],
  ["last_failure", "last channel failure", false], ["data_age_s", "data age (s)", true],
  ["integrity_age_s", "integrity age (s)", true], ["iin", "IIN", true], ["connects", "connects", true],
  ["disconnects", "disconnects", true], ["timeouts", "timeouts", true], ["bad_responses", "bad responses", true],
  ["unsolicited", "unsolicited", true]];
const KEYS = COLUMNS.map(c => c[0]);
const NUMERIC = new Set(COLUMNS.filter(c => c[2]).map(c => c[0]));
const REFRESH_MS = 5000;

const rowsBody = document.getElementById("rows");
const filterBox = document.getElementById("filter");
const rows = new Map();  // oid -> {tr, cells, data, text}
let order = [];          // the rows as last placed
let sortKey = "oid", sortDir = 1;

function stateOf(h) { return !h.online ? "offline" : h.stale ? "stale" : "ok"; }

// "refused, 12 s ago": the kind of the channel's last failure and its age by the browser's clock.
function failureText(e) {
  if (!e) return null;
  const age = Math.max(0, Math.round((Date.now() - e.at) / 1000));
  return e.kind + ", " + age + " s ago";
}

function shown(key, v) {
  if (v === null || v === undefined) return "";
  if (key === "iin") return "0x" + v.toString(16).padStart(4, "0");
  if (key === "data_age_s" || key === "integrity_age_s") return v.toFixed(1);
  if (typeof v === "boolean") return v ? "yes" : "no";
  return String(v);
}

function makeHead() {
  const head = document.getElementById("head");
  for (const [key, title] of COLUMNS) {
    const th = document.createElement("th");
    th.textContent = title;
    th.dataset.key = key;
    if (NUMERIC.has(key)) th.className = "n";
    th.tabIndex = 0;
    th.addEventListener("click", () => sortBy(key));
    th.addEventListener("keydown", e => { if (e.key === "Enter" || e.key === " ") { e.preventDefault(); sortBy(key); } });
    head.appendChild(th);
  }
  markSort();
}

function markSort() {
  for (const th of document.querySelectorAll("#head th")) {
    if (th.dataset.key === sortKey) th.setAttribute("aria-sort", sortDir > 0 ? "ascending" : "descending");
    else th.removeAttribute("aria-sort");
  }
}

function sortBy(key) {
  if (key === sortKey) sortDir = -sortDir;
  else { sortKey = key; sortDir = 1; }
  markSort();
  place();
}

function rowFor(oid) {
  let row = rows.get(oid);
  if (row) return row;
  const tr = document.createElement("tr");
  tr.dataset.oid = oid;
  const cells = {};
  for (const key of KEYS) {
    const td = document.createElement("td");
    td.dataset.key = key;
    if (NUMERIC.has(key)) td.className = "n";
    if (key === "state") td.className = "state";
    tr.appendChild(td);
    cells[key] = td;
  }
  row = {tr, cells, data: {}, text: ""};
  rows.set(oid, row);
  return row;
}

function update(list, health) {
  const seen = new Set();
  for (const o of list) {
    const h = health[String(o.oid)] || {online: false, stale: true};
    const data = Object.assign({}, o, h, {oid: o.oid});
    data.state = stateOf(data);
    data.last_failure = failureText(h.last_channel_error);
    const row = rowFor(o.oid);
    seen.add(o.oid);
    for (const key of KEYS) {
      const t = shown(key, data[key]);
      if (row.cells[key].textContent !== t) row.cells[key].textContent = t;
    }
    const detail = h.last_channel_error ? h.last_channel_error.detail : "";
    if (row.cells.last_failure.title !== detail) row.cells.last_failure.title = detail;
    if (row.tr.className !== data.state) row.tr.className = data.state;
    row.data = data;
    row.text = KEYS.map(k => shown(k, data[k])).join(" ").toLowerCase();
  }
  for (const [oid, row] of rows) {
    if (!seen.has(oid)) { row.tr.remove(); rows.delete(oid); }
  }
  const all = [...rows.values()].map(r => r.data);
  const online = all.filter(d => d.online).length;
  const stale = all.filter(d => d.stale).length;
  document.getElementById("summary").textContent =
    all.length + " registered, " + online + " online, " + stale + " stale";
  place();
}

// Terms separated by spaces, all of which a row must match: column:value matches that column's
// shown text exactly (case aside), anything else any part of the row's text.
function matcher(text) {
  const terms = text.trim().toLowerCase().split(/\s+/).filter(t => t);
  const tests = terms.map(term => {
    const colon = term.indexOf(":");
    const key = colon > 0 ? term.slice(0, colon) : "";
    if (KEYS.includes(key)) {
      const want = term.slice(colon + 1);
      return row => shown(key, row.data[key]).toLowerCase() === want;
    }
    return row => row.text.includes(term);
  });
  return row => tests.every(t => t(row));
}

function compare(a, b) {
  const x = a.data[sortKey], y = b.data[sortKey];
  const xNull = x === null || x === undefined, yNull = y === null || y === undefined;
  let c = 0;
  if (xNull || yNull) c = xNull === yNull ? 0 : xNull ? 1 : -1;  // empty cells last either way
  else {
    c = NUMERIC.has(sortKey) ? x - y : String(shown(sortKey, x)).localeCompare(String(shown(sortKey, y)));
    c *= sortDir;
  }
  return c || a.data.oid - b.data.oid;
}

function place() {
  const matches = matcher(filterBox.value);
  const next = [...rows.values()].sort(compare);
  let count = 0;
  for (const row of next) {
    const hide = !matches(row);
    if (row.tr.hidden !== hide) row.tr.hidden = hide;
    if (!hide) ++count;
  }
  const same = next.length === order.length && next.every((r, i) => r === order[i]);
  if (!same) {
    const fragment = document.createDocumentFragment();
    for (const row of next) fragment.appendChild(row.tr);
    rowsBody.appendChild(fragment);
    order = next;
  }
  document.getElementById("shown").textContent = filterBox.value.trim() ? count + " shown" : "";
}

function filterFromFragment() {
  const m = /^#filter=(.*)$/.exec(location.hash);
  let text = "";
  if (m) { try { text = decodeURIComponent(m[1].replace(/\+/g, " ")); } catch (e) { text = m[1]; } }
  if (filterBox.value !== text) filterBox.value = text;
}

// Dial-in connections refused or unmatched in the last hour, when the agent listens for them.
async function refreshDialIn() {
  const section = document.getElementById("dialin");
  try {
    const r = await fetch("dialin", {cache: "no-store"});
    if (!r.ok) return;
    const d = await r.json();
    if (!d["Dial-in"]) return;
    section.hidden = false;
    const c = d["Dial-in"];
    document.getElementById("dialin-counts").textContent =
      "Accepted " + c.Accepted + ", refused " + c.Refused + ", unmatched " + c.Unmatched;
    const body = document.getElementById("dialin-rows");
    body.replaceChildren();
    for (const u of d.unmatched.slice().reverse()) {
      const tr = document.createElement("tr");
      const seen = u.seen.map((p) => p[0] + "\u2192" + p[1]).join(", ");
      for (const text of [new Date(u.time_ms).toISOString(), u.listen, u.peer + ":" + u.peer_port, u.outcome,
                          u.reason, seen]) {
        const td = document.createElement("td");
        td.textContent = text;
        tr.appendChild(td);
      }
      body.appendChild(tr);
    }
  } catch (e) {
  }
}

async function refresh() {
  refreshDialIn();
  const error = document.getElementById("error");
  try {
    const [h, o] = await Promise.all([fetch("health", {cache: "no-store"}), fetch("outstations", {cache: "no-store"})]);
    if (!h.ok || !o.ok) throw new Error("HTTP " + (h.ok ? o.status : h.status));
    const health = (await h.json()).params.Outstations;
    const list = (await o.json()).outstations;
    update(list, health);
    error.textContent = "";
  } catch (e) {
    error.textContent = "Refresh failed: " + e.message;
  }
  setTimeout(refresh, REFRESH_MS);
}

makeHead();
filterFromFragment();
filterBox.addEventListener("input", () => {
  const text = filterBox.value;
  history.replaceState(null, "", text ? "#filter=" + encodeURIComponent(text) : location.pathname + location.search);
  place();
});
window.addEventListener("hashchange", () => { filterFromFragment(); place(); });
refresh();
</script>
</body>
</html>
)HTML";

// The length is taken from the array, not by searching for the terminator: sizeof counts the NUL
// that ends the literal, so one is subtracted, just as an array holding "ab" has size 3 and gives
// a view of 2. Without the subtraction the page would be served with a stray zero byte at its end.
// PAGE must stay an array, because sizeof on a pointer would give the pointer's size. The view
// owns nothing, but PAGE has static storage, so the view stays valid for the whole run, and
// route() copies it into a string for each answer. Both arguments are constants, so no other
// file's start-up code can see it unset.
const std::string_view STATUS_PAGE{PAGE, sizeof PAGE - 1};
