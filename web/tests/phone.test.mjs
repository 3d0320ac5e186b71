// What a phone's browser does to the page: the first visit's downloads, a new build, sound
// after the first tap, a lost WebGL context, full storage, the Back button, no WebGL 2, a
// phone on its side, and the icon a launcher cuts to a circle.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { cpSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { startServer, launchBrowser, openGame, state, siteDir, webDir } from "./browser.mjs";

const SEED = 7;
const LEVEL_2 = { is_tutorial_completed: 1, highest_completed_level: 1, ads_consent_status: 3, ads_consent_answer: 1 };
let scratch;

before(() => { scratch = mkdtempSync(path.join(tmpdir(), "hexodus-phone-")); });
after(() => { rmSync(scratch, { recursive: true, force: true }); });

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

const freeTile = (s) => s.cells.find((c) => c.free && !c.underBanner);
const tiles = (s) => s.cells.filter((c) => c.tile).length;

// A browser whose storage starts with `progress` (and, with `fill`, is then filled to the
// brim, so the next write fails for want of room).
async function browserWith(progress, { fill = false } = {}) {
  const b = await launchBrowser();
  await b.context.addInitScript(([p, fill]) => {
    if (localStorage.getItem("prefs/highest_completed_level") !== null) return;
    for (const [k, v] of Object.entries(p)) localStorage.setItem("prefs/" + k, String(v));
    if (!fill) return;
    let chunk = "x".repeat(1 << 20);
    for (let i = 0; chunk.length > 0; ++i) {
      try { localStorage.setItem("filler/" + i, chunk); } catch (e) { chunk = chunk.slice(0, chunk.length >> 1); }
    }
  }, [progress, fill]);
  return b;
}

// The play state, a few seconds in, with a free tile to tap.
const playing = (page) =>
  waitState(page, (s) => s.state === "play" && s.time > 1.5 && !s.adClose && freeTile(s), "a free tile");

// The site copied, so a test may rebuild it.
function siteCopy(name) {
  const dir = path.join(scratch, name);
  cpSync(siteDir, dir, { recursive: true });
  return dir;
}

function get(url, headers) {
  return new Promise((resolve, reject) => {
    http.get(url, { headers }, (res) => {
      const parts = [];
      res.on("data", (d) => parts.push(d));
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(parts) }));
    }).on("error", reject);
  });
}

test("the server answers with the precompressed twin the request takes, and the right headers", async () => {
  const server = await startServer();
  try {
    const wasm = readFileSync(path.join(siteDir, "hexodus.wasm"));
    const cases = [
      { accept: "gzip, deflate, br", encoding: "br", file: "hexodus.wasm.br" },
      { accept: "gzip", encoding: "gzip", file: "hexodus.wasm.gz" },
      { accept: "br;q=0, gzip;q=0.5", encoding: "gzip", file: "hexodus.wasm.gz" },
      { accept: "identity", encoding: undefined, file: "hexodus.wasm" },
      { accept: undefined, encoding: undefined, file: "hexodus.wasm" },
    ];
    for (const c of cases) {
      const r = await get(server.url + "hexodus.wasm", c.accept ? { "Accept-Encoding": c.accept } : {});
      assert.equal(r.status, 200, c.accept);
      assert.equal(r.headers["content-encoding"], c.encoding, c.accept);
      assert.equal(r.headers["content-type"], "application/wasm", c.accept);
      assert.equal(r.headers.vary, "Accept-Encoding", c.accept);
      assert.equal(r.headers["cache-control"], "no-cache", c.accept);
      assert.deepEqual(r.body, readFileSync(path.join(siteDir, c.file)), c.accept);
    }
    // Each twin holds the file itself.
    const { brotliDecompressSync, gunzipSync } = await import("node:zlib");
    assert.deepEqual(brotliDecompressSync(readFileSync(path.join(siteDir, "hexodus.wasm.br"))), wasm);
    assert.deepEqual(gunzipSync(readFileSync(path.join(siteDir, "hexodus.wasm.gz"))), wasm);
    // A revalidation with the ETag costs no body; twins and paths outside the site are not files.
    const first = await get(server.url + "index.html", { "Accept-Encoding": "br" });
    const again = await get(server.url + "index.html", { "Accept-Encoding": "br", "If-None-Match": first.headers.etag });
    assert.equal(again.status, 304);
    assert.equal(again.body.length, 0);
    assert.equal((await get(server.url + "hexodus.wasm.br")).status, 404);
    assert.equal((await get(server.url + "..%2f..%2fetc%2fpasswd")).status, 404);
    const png = await get(server.url + "icon-192.png", { "Accept-Encoding": "br" });
    assert.equal(png.headers["content-encoding"], undefined, "PNGs are sent as they are");
    assert.equal(png.headers["content-type"], "image/png");
  } finally {
    server.stop();
  }
});

test("a first visit fetches every file once and keeps them offline; a new build says so and loads on a tap", async () => {
  const site = siteCopy("update");
  const log = path.join(scratch, "update.log");
  const server = await startServer(site, ["--log", log]);
  const { context, close } = await launchBrowser();
  try {
    const page = await context.newPage();
    const errors = [];
    page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
    page.on("pageerror", (e) => errors.push(e.message));
    await openGame(page, server.url + `?test=1&seed=${SEED}`);
    await page.waitForFunction(() => window.hexodusOffline === true && navigator.serviceWorker.controller !== null,
                               null, { timeout: 30000 });
    const lines = readFileSync(log, "utf8").trim().split("\n").map((l) => l.split(" "));
    const fetched = {};
    for (const [, p, status, encoding] of lines) {
      if (status !== "200") continue;
      const name = p.split("?")[0];
      fetched[name] = (fetched[name] || 0) + 1;
      if (/\.(js|wasm|data)$/.test(name)) assert.equal(encoding, "br", `${name} travels as Brotli`);
    }
    for (const name of ["/", "/hexodus.js", "/hexodus.wasm", "/hexodus.data", "/manifest.webmanifest", "/sw.js"])
      assert.equal(fetched[name], 1, `${name} fetched once: ${JSON.stringify(fetched)}`);
    assert.deepEqual(Object.entries(fetched).filter(([, n]) => n > 1), [], "no file fetched twice");
    assert.deepEqual(errors, [], "no console error on a clean start");

    // A new build on the server: the page, still the old one from the offline copy, offers it.
    const oldBuild = await page.evaluate(() => window.hexodusBuild);
    execFileSync("python3", [path.join(webDir, "make-site.py"), webDir, site, "next"], { stdio: "ignore" });
    await openGame(page, server.url + `?test=1&seed=${SEED}`);
    assert.equal(await page.evaluate(() => window.hexodusBuild), oldBuild, "the old build starts from the offline copy");
    const button = page.locator("#update");
    await button.waitFor({ state: "visible", timeout: 30000 });
    assert.equal(await button.textContent(), "A new version is ready");
    await button.click();
    await page.waitForFunction((old) => window.hexodusBuild && window.hexodusBuild !== old, oldBuild, { timeout: 30000 });
    assert.match(await page.evaluate(() => window.hexodusBuild), /^next-/);
    await page.waitForFunction(() => window.hexodusFirstInteractive !== undefined, null, { timeout: 30000 });
  } finally {
    await close();
    server.stop();
  }
});

// The page's Web Audio as the test sees it: the context's state and the voices sounding.
const audio = (page) => page.evaluate(() => {
  const a = window.Module && Module.hxAudio;
  if (!a) return { open: false };
  return {
    open: true,
    context: a.ctx ? a.ctx.state : null,
    loops: Object.values(a.voices).filter((v) => v.src && v.loop).map((v) => v.gain.gain.value),
  };
});

test("music starts with the first tap when MUSIC is on, not when it is off, and rests while the tab is hidden", async () => {
  for (const musicOn of [1, 0]) {
    const own = await browserWith({ ...LEVEL_2, MusicOn: musicOn });
    try {
      const page = await own.context.newPage();
      await openGame(page, `${server0()}?test=1&seed=${SEED}`);
      await playing(page);
      assert.equal((await audio(page)).context, null, "no sound before the player's first tap");
      await page.mouse.click(20, 480);  // a corner: no tile, no button
      const end = Date.now() + 10000;
      let a;
      while (Date.now() < end) {
        a = await audio(page);
        if (a.context === "running" && (!musicOn || a.loops.length > 0)) break;
        await page.waitForTimeout(50);
      }
      assert.equal(a.context, "running", `the tap started the sound (${JSON.stringify(a)})`);
      await page.waitForTimeout(300);
      a = await audio(page);
      const heard = a.loops.filter((g) => g > 0.01);
      if (musicOn) {
        assert.equal(heard.length, 1, `one looping voice heard with MUSIC on (${JSON.stringify(a)})`);
        assert.ok(Math.abs(heard[0] - 0.8) < 1e-6, "at the music volume");
        await page.evaluate(() => {
          Object.defineProperty(document, "hidden", { configurable: true, get: () => true });
          Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "hidden" });
          document.dispatchEvent(new Event("visibilitychange"));
        });
        await page.waitForTimeout(300);
        a = await audio(page);
        assert.equal(a.loops.length, 0, "the music rests while the tab is hidden");
        assert.equal(a.context, "suspended", "and so does every other sound");
        await page.evaluate(() => {
          Object.defineProperty(document, "hidden", { configurable: true, get: () => false });
          Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "visible" });
          document.dispatchEvent(new Event("visibilitychange"));
        });
        await page.waitForFunction(() => Object.values(Module.hxAudio.voices).some((v) => v.src && v.loop), null,
                                   { timeout: 5000 });
      } else {
        assert.deepEqual(heard, [], `no music heard with MUSIC off (${JSON.stringify(a)})`);
      }
    } finally {
      await own.close();
    }
  }
});

test("a WebGL context lost mid-level comes back: the picture is drawn again and play and time go on", async () => {
  const own = await browserWith(LEVEL_2);
  try {
    const page = await own.context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    await openGame(page, `${server0()}?test=1&seed=${SEED}`);
    let s = await playing(page);
    await page.waitForTimeout(1000);  // past the camera's swing: a still picture
    const before = await page.screenshot();
    await page.evaluate(() => {
      window.hxLoseContext = document.getElementById("canvas").getContext("webgl2").getExtension("WEBGL_lose_context");
      window.hxLoseContext.loseContext();
    });
    await page.waitForFunction(() => document.getElementById("canvas").getContext("webgl2").isContextLost());
    const lostAt = (await state(page)).time;
    await page.waitForTimeout(500);
    assert.ok((await state(page)).time > lostAt + 0.2, "game time goes on while the context is lost");
    await page.evaluate(() => window.hxLoseContext.restoreContext());
    await page.waitForFunction(() => !document.getElementById("canvas").getContext("webgl2").isContextLost());
    await page.waitForTimeout(500);
    const after = await page.screenshot();
    const diff = await page.evaluate(async ([a64, b64]) => {
      const decode = async (b64) => {
        const bitmap = await createImageBitmap(await (await fetch("data:image/png;base64," + b64)).blob());
        const c = new OffscreenCanvas(bitmap.width, bitmap.height);
        const g = c.getContext("2d");
        g.drawImage(bitmap, 0, 0);
        return g.getImageData(0, 0, bitmap.width, bitmap.height).data;
      };
      const [x, y] = await Promise.all([decode(a64), decode(b64)]);
      let differing = 0;
      for (let i = 0; i < x.length; i += 4)
        if (Math.max(Math.abs(x[i] - y[i]), Math.abs(x[i + 1] - y[i + 1]), Math.abs(x[i + 2] - y[i + 2])) > 48) differing++;
      return differing / (x.length / 4);
    }, [before.toString("base64"), after.toString("base64")]);
    // The blink of the level's caption may differ; a blank or broken canvas differs everywhere.
    assert.ok(diff < 0.02, `the picture is drawn again as it was (${(100 * diff).toFixed(2)} % differ)`);

    s = await playing(page);
    const count = tiles(s);
    const target = freeTile(s);
    await page.mouse.click(target.x, target.y);
    await waitState(page, (t) => tiles(t) === count - 1, "the tapped tile leaving after the context came back");
    assert.deepEqual(errors, []);
  } finally {
    await own.close();
  }
});

test("a full localStorage still shows the stored progress; full or blocked, the game says in one line", async () => {
  const cases = [
    { name: "full", fill: true, level: 2, line: "Progress is not being saved: the storage is full." },
    { name: "blocked", block: true, level: 1, line: "Progress is not being saved: no storage is available." },
  ];
  for (const c of cases) {
    const own = await browserWith(LEVEL_2, { fill: c.fill });
    try {
      if (c.block) {
        await own.context.addInitScript(() => {
          Object.defineProperty(window, "localStorage", {
            configurable: true, get() { throw new DOMException("The storage is blocked", "SecurityError"); } });
        });
      }
      const page = await own.context.newPage();
      const errors = [];
      page.on("pageerror", (e) => errors.push(e.message));
      await openGame(page, `${server0()}?test=1&seed=${SEED}`);
      const s = await waitState(page, (s) => s.level !== undefined && s.storageNotice, `${c.name}: the notice`);
      assert.equal(s.storageNotice, c.line, c.name);
      assert.equal(s.level, c.level, `${c.name}: the level the stored progress gives`);
      if (c.fill) {
        assert.equal(s.highestCompletedLevel, 1);
        assert.equal(s.tutorial, false);
        await page.waitForTimeout(1500);
        assert.equal((await state(page)).consentAccept, undefined, "the stored consent answer is read: no form");
        // A win while full: the game goes on with it, the storage gets it once there is room.
        for (let end = Date.now() + 30000; !(await state(page)).endScreen && Date.now() < end;) {
          const t = await state(page);
          const target = t.state === "play" && !t.adClose ? freeTile(t) : null;
          if (target) await page.mouse.click(target.x, target.y);
          await page.waitForTimeout(target ? 300 : 50);
        }
        const won = await waitState(page, (t) => t.endScreen, "level 2 won");
        assert.equal(won.highestCompletedLevel, 2, "the kept write reads at once");
        const stored = () => page.evaluate(() => localStorage.getItem("prefs/highest_completed_level"));
        assert.equal(await stored(), "1", "the full storage did not take it");
        await page.evaluate(() => {
          for (const k of Object.keys(localStorage)) if (k.startsWith("filler/")) localStorage.removeItem(k);
        });
        await page.waitForFunction(() => localStorage.getItem("prefs/highest_completed_level") === "2", null,
                                   { timeout: 10000 });
      }
      assert.deepEqual(errors, [], c.name);
    } finally {
      await own.close();
    }
  }
});

test("Back closes a popup first, and on the bare board leaves the page as a browser's Back does", async () => {
  const own = await browserWith(LEVEL_2);
  try {
    const page = await own.context.newPage();
    const before = `${server0()}manifest.webmanifest`;
    await page.goto(before);
    await openGame(page, `${server0()}?test=1&seed=${SEED}`);
    let s = await playing(page);
    const entries = await page.evaluate(() => history.length);
    await page.mouse.click(20, 480);  // the player's first touch
    await page.reload();
    await page.waitForFunction(() => window.hexodusFirstInteractive !== undefined);
    s = await playing(page);
    await page.mouse.click(20, 480);
    assert.equal(await page.evaluate(() => history.length), entries + 1, "one entry of the page's own for the visit");

    // A popup open: Back closes it and the page stays.
    assert.ok(s.playButtons.length > 0, "the play screen has its buttons");
    await page.mouse.click(s.playButtons[0].x, s.playButtons[0].y);
    await waitState(page, (t) => t.popup, "a popup open");
    await page.goBack();
    await waitState(page, (t) => !t.popup, "the popup closed by Back");
    assert.ok(page.url().includes("test=1"), "still on the game");

    // Nothing open: Back leaves.
    await page.waitForTimeout(500);
    await page.mouse.click(20, 480);
    await page.goBack();
    await page.waitForURL(before, { timeout: 10000 });
  } finally {
    await own.close();
  }
});

test("without WebGL 2 the page says so at once and fetches none of the big files", async () => {
  const log = path.join(scratch, "nogl.log");
  const server = await startServer(siteDir, ["--log", log]);
  const { context, close } = await launchBrowser();
  try {
    await context.addInitScript(() => { delete window.WebGL2RenderingContext; });
    const page = await context.newPage();
    await page.goto(server.url);
    await page.waitForFunction(() => window.hexodusFailure !== undefined, null, { timeout: 10000 });
    assert.match(await page.locator("#status").textContent(), /no WebGL 2/);
    await page.waitForTimeout(500);
    const paths = readFileSync(log, "utf8").trim().split("\n").map((l) => l.split(" ")[1]);
    assert.deepEqual(paths.filter((p) => /hexodus\.(js|wasm|data)/.test(p)), []);
  } finally {
    await close();
    server.stop();
  }
});

test("a phone on its side is asked to turn upright; a tablet on its side plays", async () => {
  const { context, close } = await launchBrowser();
  try {
    const page = await context.newPage();
    for (const [width, height, asked] of [[844, 390, true], [640, 360, true], [1024, 768, false], [390, 844, false]]) {
      await page.setViewportSize({ width, height });
      await page.goto(server0() + "?sw=0");
      const shown = await page.locator("#turn").isVisible();
      assert.equal(shown, asked, `${width}x${height}`);
      if (asked) assert.equal(await page.locator("#turn").textContent(), "Turn your phone upright to play");
    }
  } finally {
    await close();
  }
});

test("the maskable icon keeps the tile inside the circle a launcher cuts it to", async () => {
  const { context, close } = await launchBrowser();
  try {
    const page = await context.newPage();
    await page.goto(server0() + "?sw=0");
    for (const [name, inside] of [["icon-maskable-512.png", true], ["icon-512.png", false]]) {
      const r = await page.evaluate(async (name) => {
        const bitmap = await createImageBitmap(await (await fetch(name)).blob());
        const c = new OffscreenCanvas(bitmap.width, bitmap.height);
        const g = c.getContext("2d");
        g.drawImage(bitmap, 0, 0);
        const d = g.getImageData(0, 0, bitmap.width, bitmap.height).data;
        const bg = [29, 36, 51];
        let outside = 0, tile = 0;
        const half = bitmap.width / 2;
        for (let y = 0; y < bitmap.height; ++y)
          for (let x = 0; x < bitmap.width; ++x) {
            const i = 4 * (y * bitmap.width + x);
            const isBg = Math.abs(d[i] - bg[0]) + Math.abs(d[i + 1] - bg[1]) + Math.abs(d[i + 2] - bg[2]) < 6;
            if (isBg) continue;
            tile++;
            if (Math.hypot(x + 0.5 - half, y + 0.5 - half) > 0.4 * bitmap.width) outside++;
          }
        return { outside, tile, size: bitmap.width };
      }, name);
      assert.equal(r.size, 512);
      assert.ok(r.tile > 512 * 512 * 0.15, `${name} has its tile`);
      if (inside) assert.equal(r.outside, 0, `${name}: nothing of the tile beyond the safe zone`);
      else assert.ok(r.outside > 0, `${name}: the plain icon's tile is the larger one`);
    }
    const manifest = JSON.parse(readFileSync(path.join(siteDir, "manifest.webmanifest"), "utf8"));
    assert.deepEqual(manifest.icons.filter((i) => i.purpose.split(" ").includes("maskable")).map((i) => i.src),
                     ["icon-maskable-512.png"]);
  } finally {
    await close();
  }
});

// One server for the tests that need nothing of their own.
let shared;
const server0 = () => shared.url;
before(async () => { shared = await startServer(); });
after(() => { if (shared) shared.stop(); });
