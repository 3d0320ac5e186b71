// The dashboard: reads /api/summary and /api/config (the admin cookie goes along) and builds
// every table and chart with DOM calls. Player-provided values only ever become text nodes.
"use strict";

const SVG = "http://www.w3.org/2000/svg";
const $ = (id) => document.getElementById(id);

function svgEl(name, attrs, parent) {
  const el = document.createElementNS(SVG, name);
  for (const [k, v] of Object.entries(attrs || {})) el.setAttribute(k, String(v));
  if (parent) parent.appendChild(el);
  return el;
}

function dayText(day) { return new Date(day * 86400000).toISOString().slice(0, 10); }
function timeText(ms) { return new Date(ms).toISOString().replace("T", " ").slice(0, 19); }
function fixed(x, n = 2) { return typeof x === "number" ? x.toFixed(n) : "–"; }
function percent(part, whole) { return whole > 0 ? (100 * part / whole).toFixed(0) + "% of " + whole : "no cohort yet"; }

function fillTable(id, rows) {
  const body = $(id).tBodies[0];
  body.replaceChildren();
  for (const cells of rows) {
    const tr = document.createElement("tr");
    for (const c of cells) {
      const td = document.createElement("td");
      if (c instanceof Node) td.appendChild(c);
      else {
        td.textContent = String(c);
        if (typeof c === "string" && isNaN(Number(c))) td.className = "text";
      }
      tr.appendChild(td);
    }
    body.appendChild(tr);
  }
}

// Bars per category, several series side by side. `series` is [{cls, values}].
function barChart(svg, labels, series) {
  svg.replaceChildren();
  const W = 600, H = 220, left = 36, bottom = 22, top = 8;
  svg.setAttribute("viewBox", `0 0 ${W} ${H}`);
  const max = Math.max(1, ...series.flatMap((s) => s.values.filter((v) => typeof v === "number")));
  const slot = (W - left - 4) / Math.max(1, labels.length);
  const bar = Math.max(1, (slot - 2) / series.length);
  svgEl("line", { x1: left, y1: H - bottom, x2: W, y2: H - bottom, class: "axis" }, svg);
  svgEl("line", { x1: left, y1: top, x2: left, y2: H - bottom, class: "axis" }, svg);
  const maxLabel = svgEl("text", { x: 2, y: top + 8, class: "label" }, svg);
  maxLabel.textContent = Number.isInteger(max) ? String(max) : max.toFixed(2);
  const every = Math.ceil(labels.length / 20);
  labels.forEach((label, i) => {
    series.forEach((s, j) => {
      const v = s.values[i];
      if (typeof v !== "number") return;
      const h = (H - bottom - top) * v / max;
      const r = svgEl("rect", { x: left + 1 + i * slot + j * bar, y: H - bottom - h, width: bar, height: h, class: s.cls }, svg);
      svgEl("title", {}, r).textContent = `${label}: ${v}`;
    });
    if (i % every === 0) {
      const t = svgEl("text", { x: left + i * slot + slot / 2, y: H - 6, class: "label", "text-anchor": "middle" }, svg);
      t.textContent = String(label);
    }
  });
}

function render(s) {
  $("total").textContent = `${s.totalEvents} events stored`;
  fillTable("days-table", s.days.map((d) => [dayText(d.day), d.players, d.sessions, d.events]));
  barChart($("days-chart"), s.days.map((d) => dayText(d.day).slice(5)), [
    { cls: "reached", values: s.days.map((d) => d.players) },
    { cls: "won", values: s.days.map((d) => d.sessions) },
    { cls: "stopped", values: s.days.map((d) => d.events) },
  ]);
  $("day1").textContent = percent(s.retention.day1Returned, s.retention.day1Cohort);
  $("day7").textContent = percent(s.retention.day7Returned, s.retention.day7Cohort);
  fillTable("funnel-table", s.funnel.map((f) => [f.level, f.reached, f.won, f.lost, f.stopped]));
  barChart($("funnel-chart"), s.funnel.map((f) => f.level), [
    { cls: "reached", values: s.funnel.map((f) => f.reached) },
    { cls: "won", values: s.funnel.map((f) => f.won) },
    { cls: "lost", values: s.funnel.map((f) => f.lost) },
    { cls: "stopped", values: s.funnel.map((f) => f.stopped) },
  ]);
  const played = s.levels.filter((l) => l.wins > 0);
  barChart($("difficulty-chart"), played.map((l) => l.level), [
    { cls: "observed", values: played.map((l) => l.observed) },
    { cls: "felt", values: played.map((l) => l.felt) },
  ]);
  fillTable("disagree-table", s.disagreements.map((d) => [d.level, fixed(d.observed), fixed(d.felt)]));
  fillTable("videos-table", s.levels.filter((l) => l.videos > 0).map((l) => [l.level, l.videos]));
  $("inter-per-session").textContent = fixed(s.ads.interstitialsPerSession);
  $("rewarded-per-session").textContent = fixed(s.ads.rewardedPerSession);
  $("ad-sessions").textContent = String(s.ads.sessions);
  fillTable("recent-table", s.recent.map((e) => [timeText(e.time), e.name, e.install, JSON.stringify(e.params)]));
}

function renderConfig(c) {
  $("config-text").value = c.current.body;
  fillTable("config-versions", c.versions.map((v) => {
    const b = document.createElement("button");
    b.type = "button";
    b.textContent = v.version === c.current.version ? "current" : "roll back to this";
    b.disabled = v.version === c.current.version;
    b.dataset.version = String(v.version);
    b.addEventListener("click", () => change("/api/config/rollback", JSON.stringify({ version: v.version })));
    return [v.version, timeText(v.time), v.note, b];
  }));
}

async function getJson(url) {
  const r = await fetch(url, { credentials: "same-origin", cache: "no-store" });
  if (!r.ok) throw new Error(`${url}: ${r.status}`);
  return r.json();
}

async function change(url, body) {
  const status = $("config-status");
  const r = await fetch(url, { method: "POST", credentials: "same-origin", headers: { "Content-Type": "application/json" }, body });
  const answer = await r.json().catch(() => ({}));
  status.className = r.ok ? "" : "error";
  status.textContent = r.ok ? `version ${answer.version} is live` : (answer.message || `refused (${r.status})`);
  await load();
}

async function load() {
  try {
    const [summary, config] = await Promise.all([getJson("/api/summary"), getJson("/api/config")]);
    render(summary);
    renderConfig(config);
    document.body.dataset.ready = String(Number(document.body.dataset.ready || 0) + 1);
  } catch (e) {
    $("total").textContent = "cannot load: " + e.message;
  }
}

document.addEventListener("DOMContentLoaded", () => {
  $("refresh").addEventListener("click", load);
  $("config-save").addEventListener("click", () => change("/api/config", $("config-text").value));
  load();
  setInterval(load, 15000);
});
