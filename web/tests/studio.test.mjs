// The studio's dashboard in headless Chromium against the real service (build/release's
// hexodus-studio on a free loopback port): the numbers of a known set of events, a player's
// markup shown as text, the config edited and rolled back through the page, and the web build's
// queue reaching the collector across origins by fetch and by beacon.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createHmac } from "node:crypto";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { readFileSync } from "node:fs";
import { launchBrowser, openGame, rootDir, siteDir, startServer } from "./browser.mjs";

const studioBinary = process.env.HEXODUS_STUDIO || path.join(rootDir, "build", "release", "hexodus-studio");
const KEY = "browser-test-key";
const DAY = 86400000;
let studio, browser, scratch, base, token;

function startStudio(extra = [], dir = null) {
  return new Promise((resolve, reject) => {
    const root = dir || (scratch = mkdtempSync(path.join(tmpdir(), "hexodus-studio-web-")));
    writeFileSync(path.join(root, "keys"), KEY + "\n");
    const child = spawn(studioBinary, ["--port", "0", "--data-dir", path.join(root, "data"), "--key-file",
                                       path.join(root, "keys"), ...extra], { stdio: ["ignore", "pipe", "inherit"] });
    process.on("exit", () => child.kill());
    let out = "";
    const timer = setTimeout(() => { child.kill(); reject(new Error("the studio did not start")); }, 10000);
    child.stdout.on("data", (d) => {
      out += d;
      const url = out.match(/^dashboard: (http:\/\/127\.0\.0\.1:\d+\/)$/m);
      const tok = out.match(/^admin token: ([0-9a-f]+)$/m);
      if (url && tok) { clearTimeout(timer); resolve({ child, url: url[1], token: tok[1] }); }
    });
    child.on("exit", (code) => { clearTimeout(timer); reject(new Error("the studio exited with " + code)); });
  });
}

async function post(batch) {
  const body = JSON.stringify(batch);
  const signature = "sha256=" + createHmac("sha256", KEY).update(body).digest("hex");
  const r = await fetch(base + "v1/events", { method: "POST", body,
    headers: { "Content-Type": "application/json", "X-Hexodus-Signature": signature } });
  assert.equal(r.status, 200, await r.text());
}

const today = Math.floor(Date.now() / DAY);
const t0 = (today - 3) * DAY + 3600000;  // three days ago, 01:00 UTC
const ev = (id, session, dt, name, params = {}) => ({ id, session, time: t0 + dt, name, params });
const end = (level, result, bumps) => ({ level, result, bumps, taps: 9, seconds: 20.5, stars: 2, video: 0 });
const MARKUP = "<img src=x onerror=window.__xss=1><b>bold</b>";

before(async () => {
  if (!existsSync(studioBinary)) return;
  const s = await startStudio();
  studio = s.child; base = s.url; token = s.token;
  // Player p1: levels 1 and 2 won, 3 started; player p2: level 1 lost then won. p1 is back the
  // next day.
  await post({ v: 1, install: "p1", events: [
    ev("a1", "s1", 0, "session_start"), ev("a2", "s1", 1, "level_start", { level: 1, tiles: 4 }),
    ev("a3", "s1", 2, "level_end", end(1, "win", 2)), ev("a4", "s1", 3, "level_start", { level: 2, tiles: 5 }),
    ev("a5", "s1", 4, "level_end", end(2, "win", 0)), ev("a6", "s1", 5, "interstitial_impression"),
    ev("b1", "s2", DAY, "session_start"), ev("b2", "s2", DAY + 1, "level_start", { level: 3, tiles: 6 }),
    ev("b3", "s2", DAY + 2, "ad_impression", { ad_platform: "Admob", ad_source: "Admob", ad_unit_name: MARKUP,
                                               ad_format: "rewarded", value: 0.01, currency: "USD" }),
  ] });
  await post({ v: 1, install: "p2", events: [
    ev("c1", "s3", 10, "session_start"), ev("c2", "s3", 11, "level_start", { level: 1, tiles: 4 }),
    ev("c3", "s3", 12, "level_end", end(1, "lose", 7)), ev("c4", "s3", 13, "level_start", { level: 1, tiles: 4 }),
    ev("c5", "s3", 14, "level_end", end(1, "win", 4)),
  ] });
  browser = await launchBrowser();
});
after(async () => {
  if (browser) await browser.close();
  if (studio) studio.kill();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const rows = (page, id) => page.$$eval(`#${id} tbody tr`, (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));

test("the dashboard shows the stored events' numbers and players' text as text", { skip: !existsSync(studioBinary) && "no build/release/hexodus-studio" }, async () => {
  const page = await browser.context.newPage();
  const dialogs = [];
  page.on("dialog", (d) => { dialogs.push(d.message()); d.dismiss(); });
  // Without the token: refused.
  const refused = await page.goto(base);
  assert.equal(refused.status(), 401);
  await page.goto(base + "?token=" + token);
  assert.equal(new URL(page.url()).search, "", "the token left the address bar");
  await page.waitForFunction(() => Number(document.body.dataset.ready) >= 1, null, { timeout: 20000 });

  const d0 = new Date((today - 3) * DAY).toISOString().slice(0, 10);
  const d1 = new Date((today - 2) * DAY).toISOString().slice(0, 10);
  assert.deepEqual(await rows(page, "days-table"), [[d0, "2", "2", "11"], [d1, "1", "1", "3"]]);
  assert.equal(await page.textContent("#day1"), "50% of 2");
  assert.deepEqual(await rows(page, "funnel-table"), [["1", "2", "2", "1", "1"], ["2", "1", "1", "0", "0"],
                                                      ["3", "1", "0", "0", "1"]]);
  // Bars drawn for the funnel: four series over three levels.
  assert.equal(await page.$$eval("#funnel-chart rect", (r) => r.length), 12);
  assert.equal(await page.textContent("#inter-per-session"), (1 / 3).toFixed(2));
  assert.equal(await page.textContent("#ad-sessions"), "3");
  // Level 1: bumps 2 and 4 over two wins on 4 tiles.
  assert.ok((await page.$$eval("#difficulty-chart rect", (r) => r.length)) >= 2);

  const recent = (await rows(page, "recent-table")).map((r) => r[3]).join("\n");
  assert.ok(recent.includes(MARKUP), "the markup is shown as it was sent: " + recent);
  assert.equal(await page.$$eval("#recent-table img, #recent-table b", (e) => e.length), 0);
  assert.equal(await page.evaluate(() => window.__xss), undefined);
  assert.deepEqual(dialogs, []);
  await page.close();
});

test("the config is edited and rolled back from the page", { skip: !existsSync(studioBinary) && "no build/release/hexodus-studio" }, async () => {
  const page = await browser.context.newPage();
  await page.goto(base + "?token=" + token);
  await page.waitForFunction(() => Number(document.body.dataset.ready) >= 1, null, { timeout: 20000 });
  const doc = '{"androidReviewVersion": "2.0.0", "interstitialInterval": 60}';
  await page.fill("#config-text", doc);
  await page.click("#config-save");
  await page.waitForFunction(() => document.querySelector("#config-status").textContent.includes("is live"));
  assert.equal(await (await fetch(base + "config")).text(), doc);

  await page.fill("#config-text", "{not json");
  await page.click("#config-save");
  await page.waitForFunction(() => document.querySelector("#config-status").className === "error");
  assert.equal(await (await fetch(base + "config")).text(), doc, "a refused edit changes nothing");

  await page.waitForFunction(() => document.querySelectorAll("#config-versions button[data-version='1']").length === 1);
  await page.click("#config-versions button[data-version='1']");
  await page.waitForFunction(() => document.querySelector("#config-status").textContent.includes("is live"));
  assert.equal(JSON.parse(await (await fetch(base + "config")).text()).androidReviewVersion, "");
  // The status shows as soon as the server answers; the list of versions follows with the
  // page's next load, so wait for it rather than read it at once.
  await page.waitForFunction(() => document.querySelectorAll("#config-versions tbody tr").length >= 3, null, { timeout: 10000 })
    .catch(() => {});
  assert.equal((await rows(page, "config-versions")).length, 3);
  await page.close();
});

// The web build's queue reaches the collector across origins: fetch on its timer, then a
// beacon when the page hides. The page's settings are the shipped ones with the collector's
// address, written into the page's file system before the game starts.
test("the web build sends its events with fetch and a beacon", { skip: (!existsSync(studioBinary) || !existsSync(path.join(siteDir, "hexodus.js"))) && "no built studio or site" }, async () => {
  const site = await startServer();
  const dir = mkdtempSync(path.join(tmpdir(), "hexodus-studio-web-up-"));
  const origin = new URL(site.url).origin;
  const up = await startStudio(["--origin", origin], dir);
  try {
    const settings = JSON.parse(readFileSync(path.join(rootDir, "content", "settings.json"), "utf8"));
    Object.assign(settings, { collectorUrl: up.url + "v1/events", telemetryKey: KEY, collectorIntervalSeconds: 1,
                              configUrl: "" });
    const page = await browser.context.newPage();
    await page.addInitScript((text) => {
      let module;
      Object.defineProperty(window, "Module", { configurable: true, get: () => module, set: (m) => {
        module = m;
        const run = m.onRuntimeInitialized;
        m.arguments.push("--settings", "/studio-settings.json");
        m.onRuntimeInitialized = function () { m.FS.writeFile("/studio-settings.json", text); run.call(this); };
        // The upload timer is held: the test says when a fetch may go.
        let uploads;
        Object.defineProperty(m, "hexodusUploads", { configurable: true, get: () => uploads, set: (u) => {
          uploads = u;
          if (u) clearInterval(u.timer);
        } });
      } });
    }, JSON.stringify(settings));
    await openGame(page, `${site.url}?test=1&sw=0&seed=3`);
    const stored = async () => (await (await fetch(up.url + "api/events?limit=1000",
      { headers: { Authorization: "Bearer " + up.token } })).json());
    const queued = () => page.evaluate(() => JSON.parse(localStorage.getItem("analytics/events") || "[]"));
    const until = async (ok, what) => {
      const end = Date.now() + 20000;
      while (Date.now() < end) { if (await ok()) return; await page.waitForTimeout(200); }
      assert.fail(what);
    };
    await until(async () => (await queued()).some((e) => e.name === "session_start"), "no session_start queued");
    assert.deepEqual(await stored(), [], "nothing is sent while the timer is held");

    // Hidden: a beacon takes what is queued; it stays queued, for a beacon's answer is unknown.
    const inQueue = (await queued()).map((e) => e.uid);
    await page.evaluate(() => {
      Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "hidden" });
      document.dispatchEvent(new Event("visibilitychange"));
    });
    await until(async () => (await stored()).length >= inQueue.length, "the beacon's batch did not arrive");
    const byBeacon = await stored();
    for (const uid of inQueue) assert.ok(byBeacon.some((e) => e.id === uid), "not sent by the beacon: " + uid);
    assert.match(byBeacon[0].install, /^[0-9a-f]{32}$/);

    // The timer's fetch sends them again; the collector keeps each once and the queue empties.
    await until(async () => {
      await page.evaluate(() => window.Module._hexodus_upload_tick());
      return (await queued()).length === 0;
    }, "the queue did not empty after a fetch");
    const after = await stored();
    assert.equal(new Set(after.map((e) => e.id)).size, after.length, "every event once");
    for (const uid of inQueue) assert.ok(after.some((e) => e.id === uid));
    await page.close();
  } finally {
    up.child.kill();
    site.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});
