// The web build in a real browser: headless Chromium (through playwright-core) loads the page
// from the local server and plays it with real pointer clicks and touches where the page's test
// hook (?test=1) says the cells and buttons are.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { startServer, launchBrowser, openGame, state, rootDir } from "./browser.mjs";

const SEED = 7;
let server;
let browser;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
});
after(async () => {
  if (browser) await browser.close();
  if (server) server.stop();
});

// Polls the game's state until `ok` holds for it; fails with the last state seen.
async function waitState(page, ok, what, timeout = 20000) {
  const end = Date.now() + timeout;
  let s;
  while (Date.now() < end) {
    s = await state(page);
    if (ok(s)) return s;
    await page.waitForTimeout(50);
  }
  assert.fail(`${what}: not seen within ${timeout} ms; last state ${JSON.stringify(s)}`);
}

// The canvas is at (0, 0) and the page's scale is 1: canvas pixels are the page's.
const click = (page, p) => page.mouse.click(p.x, p.y);

// Answers the consent form, as a first visit must, by clicking its accept button.
async function answerConsent(page) {
  const s = await waitState(page, (s) => s.consentAccept, "the consent form");
  await click(page, s.consentAccept);
  await waitState(page, (s) => !s.consentAccept, "the consent form closing");
}

// Clicks the free tiles one after the other until the end screen shows; returns the clicks made.
async function clearBoard(page, pick) {
  let clicks = 0;
  for (const end = Date.now() + 60000; Date.now() < end;) {
    const s = await state(page);
    if (s.endScreen) return clicks;
    if (s.adClose) { await click(page, s.adClose); continue; }
    const target = s.state === "play" ? pick(s) : null;
    if (target) {
      await click(page, target);
      clicks++;
      await page.waitForTimeout(250);  // the tile is on its way; the next probe sees the rest
    } else {
      await page.waitForTimeout(50);
    }
  }
  assert.fail("the board was not cleared within a minute");
}

const freeTile = (s) => s.cells.find((c) => c.free && !c.underBanner);

// Level 2 next, the tutorial done and the consent answered, as the desktop's tests prepare it.
const LEVEL_2 = { is_tutorial_completed: 1, highest_completed_level: 1, ads_consent_status: 3, ads_consent_answer: 1 };

// A browser of its own whose storage starts with `progress`.
async function browserWith(progress) {
  const b = await launchBrowser();
  await b.context.addInitScript((p) => {
    if (localStorage.getItem("prefs/highest_completed_level") === null)
      for (const [k, v] of Object.entries(p)) localStorage.setItem("prefs/" + k, String(v));
  }, progress);
  return b;
}

test("plays the tutorial and level 2 with clicks, keeps the progress over a reload and starts offline", async () => {
  const page = await browser.context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  const url = `${server.url}?test=1&seed=${SEED}`;
  const firstFrame = await openGame(page, url);
  assert.ok(firstFrame > 0, "the page timed its first interactive frame");
  let s = await state(page);
  assert.equal(s.scene, "Game");
  assert.equal(s.level, 1);
  assert.equal(s.tutorial, true, "a first visit starts with the tutorial");
  assert.equal(s.highestCompletedLevel, 0);
  await answerConsent(page);

  // The tutorial: the hand shows the one tile to tap next; seven tiles.
  const tutorialClicks = await clearBoard(page, (s) => s.hand);
  assert.equal(tutorialClicks, 7, "one click per tile of the tutorial");
  s = await waitState(page, (s) => s.endButton, "the end screen's button");
  assert.equal(s.highestCompletedLevel, 1);
  assert.equal(s.totalScore, 70, "10 points for each of the tutorial's seven tiles");
  await click(page, s.endButton);

  s = await waitState(page, (s) => s.level === 2 && s.state === "play", "level 2");
  assert.equal(s.tutorial, false);
  assert.equal(s.cells.filter((c) => c.tile).length, 3, "level 2 has three tiles");
  const level2Clicks = await clearBoard(page, freeTile);
  assert.equal(level2Clicks, 3);
  s = await waitState(page, (s) => s.endButton, "level 2's end screen");
  assert.equal(s.highestCompletedLevel, 2);
  assert.equal(s.totalScore, 100);

  // Every set is committed at once: a reload finds the progress and goes on at level 3.
  await openGame(page, url);
  s = await waitState(page, (s) => s.level !== undefined, "the game after a reload");
  assert.equal(s.highestCompletedLevel, 2);
  assert.equal(s.totalScore, 100);
  assert.equal(s.level, 3);
  assert.equal(s.consentAccept, undefined, "the consent answer was kept too");

  // The service worker has every file: with the network off the page still starts the game.
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
  await browser.context.setOffline(true);
  try {
    await openGame(page, url);
    s = await waitState(page, (s) => s.scene === "Game" && s.level === 3, "level 3 offline");
  } finally {
    await browser.context.setOffline(false);
  }
  assert.deepEqual(errors, []);
  await page.close();
});

// The store's browser backend: numbers kept as text with spaces read as numbers, a save of
// several values that a closing page cut short is finished at the next start, and a full
// storage is told in one line while the values wait in memory, then saved once there is room.
test("the store finishes a cut-short save, tells a full storage and saves once there is room", async () => {
  const own = await launchBrowser();
  await own.context.addInitScript(() => {
    if (localStorage.getItem("prefs/ads_consent_status") !== null) return;
    localStorage.setItem("prefs/is_tutorial_completed", " 1 ");
    localStorage.setItem("prefs/ads_consent_status", "3");
    localStorage.setItem("prefs/ads_consent_answer", "1");
    localStorage.setItem("prefs/highest_completed_level", "0");
    localStorage.setItem("prefs/total_score", "70");
    // Level 1's win, written as one entry but not yet applied when the page closed.
    localStorage.setItem("prefs-commit", "23:highest_completed_level=1;11:total_score=100;");
  });
  const page = await own.context.newPage();
  await openGame(page, `${server.url}?test=1&seed=${SEED}`);
  let s = await waitState(page, (s) => s.state === "play" && s.time > 1.5, "level 2 in play");
  assert.equal(s.level, 2, "the cut-short save was finished: level 1 counts as won");
  assert.equal(s.totalScore, 100);
  assert.equal(await page.evaluate(() => localStorage.getItem("prefs-commit")), null);
  assert.equal(s.keepingProgress, true);
  assert.equal(s.storageNotice, "");

  // The storage fills up: every write of the game's values is refused for want of room.
  await page.evaluate(() => {
    window.realSetItem = Storage.prototype.setItem;
    Storage.prototype.setItem = function (k, v) {
      if (String(k).startsWith("prefs")) throw new DOMException("no room", "QuotaExceededError");
      return window.realSetItem.call(this, k, v);
    };
  });
  await clearBoard(page, freeTile);
  s = await waitState(page, (s) => s.keepingProgress === false && s.storageNotice, "the notice");
  assert.equal(s.storageNotice, "Progress is not being saved: the storage is full.");
  assert.equal(s.highestCompletedLevel, 2, "the game reads the values kept in memory");
  assert.equal(s.totalScore, 130);
  assert.equal(await page.evaluate(() => localStorage.getItem("prefs/highest_completed_level")), "1");

  // Room again: the kept values are saved without another move of the player's.
  await page.evaluate(() => { Storage.prototype.setItem = window.realSetItem; });
  s = await waitState(page, (s) => s.keepingProgress === true, "progress kept again");
  assert.deepEqual(await page.evaluate(() => [localStorage.getItem("prefs/highest_completed_level"),
                                               localStorage.getItem("prefs/total_score")]), ["2", "130"]);
  await own.close();
});

test("a touch tap moves a tile", async () => {
  const own = await browserWith(LEVEL_2);
  const page = await own.context.newPage();
  await openGame(page, `${server.url}?test=1&seed=${SEED}`);
  const s = await waitState(page, (s) => s.state === "play" && s.time > 1.5 && !s.adClose && freeTile(s), "a free tile");
  const tilesBefore = s.cells.filter((c) => c.tile).length;
  const target = freeTile(s);
  await page.touchscreen.tap(target.x, target.y);
  const after = await waitState(page, (t) => t.cells.filter((c) => c.tile).length === tilesBefore - 1, "the tile leaving");
  const index = s.cells.indexOf(target);
  assert.equal(after.cells[index].tile, false, "the tapped tile is the one that left");

  // A phone turned, at twice the pixel density: the canvas follows the viewport in device pixels.
  const cdp = await own.context.newCDPSession(page);
  await cdp.send("Emulation.setDeviceMetricsOverride", { width: 700, height: 400, deviceScaleFactor: 2, mobile: true });
  await waitState(page, (t) => t.width === 1400 && t.height === 800, "the game drawing 1400 x 800 pixels");
  await own.close();
});

test("a second finger is ignored, a hidden tab pauses the game and Escape is the Back key", async () => {
  const own = await browserWith(LEVEL_2);
  const page = await own.context.newPage();
  const lines = [];
  page.on("console", (m) => lines.push(m.text()));
  await openGame(page, `${server.url}?test=1&seed=${SEED}`);
  let s = await waitState(page, (s) => s.state === "play" && s.time > 1.5 && !s.adClose && freeTile(s), "a free tile");
  const tiles = (s) => s.cells.filter((c) => c.tile).length;
  const before = tiles(s);
  const target = freeTile(s);
  // Finger 1 rests on an empty spot; finger 2 taps the free tile: only the first finger counts.
  const cdp = await own.context.newCDPSession(page);
  const rest = { x: 20, y: 480, id: 1 }, second = { x: target.x, y: target.y, id: 2 };
  await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [rest] });
  await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [rest, second] });
  await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });  // both lift
  await page.waitForTimeout(1500);
  s = await state(page);
  assert.equal(tiles(s), before, "the second finger's tap moved no tile");

  // The tab hidden: game time stands still until it shows again.
  const setHidden = (hidden) => page.evaluate((hidden) => {
    Object.defineProperty(document, "hidden", { configurable: true, get: () => hidden });
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => (hidden ? "hidden" : "visible") });
    document.dispatchEvent(new Event("visibilitychange"));
  }, hidden);
  await setHidden(true);
  const pausedAt = (await state(page)).time;
  await page.waitForTimeout(700);
  assert.equal((await state(page)).time, pausedAt, "no game time passes while the tab is hidden");
  await setHidden(false);
  await waitState(page, (t) => t.time > pausedAt + 0.2, "game time going on after the tab shows");
  assert.ok(lines.includes("[info] Application paused") && lines.includes("[info] Application resumed"), lines.join("\n"));

  await page.keyboard.press("Escape");
  await page.waitForTimeout(200);
  assert.ok(lines.includes("[info] Back key (Escape)"), "Escape reaches the game as the Back key");
  await own.close();
});

// The first pixels of both pictures, compared in the page (it decodes PNGs): the share of
// pixels whose colour differs by more than a font's antialiasing would, and the mean difference.
async function comparePngs(page, a, b) {
  return page.evaluate(async ([a64, b64]) => {
    const decode = async (b64) => {
      const bitmap = await createImageBitmap(await (await fetch("data:image/png;base64," + b64)).blob());
      const c = new OffscreenCanvas(bitmap.width, bitmap.height);
      const g = c.getContext("2d");
      g.drawImage(bitmap, 0, 0);
      return g.getImageData(0, 0, bitmap.width, bitmap.height);
    };
    const [x, y] = await Promise.all([decode(a64), decode(b64)]);
    if (x.width !== y.width || x.height !== y.height) return { size: [x.width, x.height, y.width, y.height] };
    let differing = 0, sum = 0;
    for (let i = 0; i < x.data.length; i += 4) {
      const d = Math.max(Math.abs(x.data[i] - y.data[i]), Math.abs(x.data[i + 1] - y.data[i + 1]),
                         Math.abs(x.data[i + 2] - y.data[i + 2]));
      sum += d;
      if (d > 48) differing++;
    }
    const n = x.data.length / 4;
    return { differing: differing / n, mean: sum / n };
  }, [a.toString("base64"), b.toString("base64")]);
}

test("level 2 looks as the desktop draws it", async () => {
  const game = process.env.HEXODUS_GAME_BINARY || path.join(rootDir, "build", "release", "hexodus");
  assert.ok(existsSync(game), `${game} is built by the release preset`);
  // The desktop's picture: level 2 (tutorial done, consent answered) offscreen, same seed and size.
  const tmp = mkdtempSync(path.join(tmpdir(), "hexodus-web-compare-"));
  const progress = LEVEL_2;
  execFileSync("python3", ["-c", `
import json, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL) WITHOUT ROWID")
for k, v in json.loads(sys.argv[2]).items():
    db.execute("INSERT OR REPLACE INTO prefs VALUES(?, ?)", (k, v))
db.commit()`, path.join(tmp, "prefs.sqlite"), JSON.stringify(progress)]);
  const desktopPng = path.join(tmp, "desktop.png");
  execFileSync(game, ["--data-dir", tmp, "--seed", String(SEED), "--size", "540x960", "--frames", "180",
                      "--screenshot", desktopPng],
               { env: { ...process.env, SDL_VIDEODRIVER: "offscreen", SDL_AUDIODRIVER: "dummy" }, stdio: "ignore",
                 timeout: 60000 });
  const desktop = readFileSync(desktopPng);
  rmSync(tmp, { recursive: true, force: true });

  // The browser's: a fresh profile with the same progress in its storage, three seconds in.
  const { context, close } = await browserWith(progress);
  try {
    const page = await context.newPage();
    await openGame(page, `${server.url}?test=1&seed=${SEED}`);
    await waitState(page, (s) => s.level === 2 && s.time >= 3.0, "level 2, three seconds in");
    const web = await page.screenshot();
    const diff = await comparePngs(page, desktop, web);
    console.log(`level 2, browser against desktop: ${(100 * diff.differing).toFixed(2)} % of pixels differ, ` +
                `mean difference ${diff.mean?.toFixed(2)}`);
    assert.equal(diff.size, undefined, "the same picture size");
    // Measured: 0.18 % and 0.57 (the glyphs' antialiasing); text set 2 pixels wider a glyph
    // reads 0.63 % and 1.29.
    assert.ok(diff.differing < 0.0035, `at most 0.35 % of the pixels differ (${diff.differing})`);
    assert.ok(diff.mean < 1.0, `mean difference below 1 of 255 (${diff.mean})`);
  } finally {
    await close();
  }
});
