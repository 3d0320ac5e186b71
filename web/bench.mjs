// The web build's figures (scripts/bench-web), printed as one JSON object on stdout (notes on
// stderr):
//  - the build's size: every file as served (Brotli where the site has a twin), and gzip;
//  - on loopback: navigation to the first interactive frame, median of three first visits;
//  - through a phone's link (web/serve.py --throttle 1600,150: 1.6 Mbit/s shared downstream,
//    150 ms round trips, TCP's slow start), median of three first visits in fresh profiles:
//    the bytes the server sent for the whole visit (the offline copy included), whether every
//    file crossed once, the first interactive frame, the longest main-thread task until then,
//    and the first interactive frame of a repeat visit;
//  - the browser's frame of the 99-tile board at 1080x1920;
//  - what a still board costs: the main thread's task time over 10 s of a returning player's
//    level 496 (99 tiles) at rest, as Chrome's Performance.getMetrics counts it, at full speed
//    and with the CPU slowed 4x (a phone stand-in), with the animation frames asked for meanwhile.
//
// A freshly launched headless Chromium starts its graphics process with the first WebGL
// context, which a phone's running browser has long done; each visit's browser makes one
// context on a blank page first, so the page's own context is timed as a phone would make it.
import { spawn } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { gzipSync } from "node:zlib";
import { startServer, launchBrowser, openGame, state, rootDir, webDir } from "./tests/browser.mjs";

const buildDir = path.join(rootDir, "build", "web");
const site = path.join(buildDir, "site");
const note = (t) => process.stderr.write(t + "\n");
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const LINK = "1600,150";

// ---- size --------------------------------------------------------------------------------
let gzipBytes = 0, rawBytes = 0, servedBytes = 0;
const perFile = {};
for (const name of readdirSync(site)) {
  const file = path.join(site, name);
  if (!statSync(file).isFile() || /\.(br|gz)$/.test(name)) continue;
  const data = readFileSync(file);
  let served = data.length;
  try { served = statSync(file + ".br").size; } catch { /* no twin: as it is */ }
  perFile[name] = served;
  servedBytes += served;
  gzipBytes += gzipSync(data, { level: 9 }).length;
  rawBytes += data.length;
}
note(`== bench-web: ${Object.keys(perFile).length} files, ${(rawBytes / 1048576).toFixed(2)} MB, ` +
     `served ${(servedBytes / 1048576).toFixed(2)} MB, gzip ${(gzipBytes / 1048576).toFixed(2)} MB`);
const result = { raw_bytes: rawBytes, gzip_bytes: gzipBytes, served_bytes: servedBytes, served_per_file: perFile };

// web/serve.py with the phone's link and a request log; resolves with its address.
function throttledServer(log) {
  return new Promise((resolve, reject) => {
    const child = spawn("python3", [path.join(webDir, "serve.py"), site, "0", "--throttle", LINK, "--log", log],
                        { stdio: ["ignore", "pipe", "inherit"] });
    process.on("exit", () => child.kill());
    let out = "";
    child.stdout.on("data", (d) => {
      out += d;
      const m = out.match(/Serving (http:\/\/127\.0\.0\.1:\d+\/)/);
      if (m) resolve({ url: m[1], stop: () => child.kill() });
    });
    child.on("exit", (code) => reject(new Error("the throttled server exited with " + code)));
  });
}

// The longest main-thread tasks, from the page's first moment.
function watchLongTasks() {
  window.hexodusLongTasks = [];
  try {
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.hexodusLongTasks.push({ start: e.startTime, duration: e.duration });
    }).observe({ type: "longtask", buffered: true });
  } catch { /* no long task timing: reported as missing */ }
}

async function warmGraphics(context) {
  const blank = await context.newPage();
  await blank.setContent("<canvas></canvas>");
  await blank.evaluate(() => document.querySelector("canvas").getContext("webgl2") !== null);
  await blank.close();
}

// One first visit and one repeat visit in a fresh profile, through the throttled link.
async function phoneVisit() {
  const scratch = mkdtempSync(path.join(tmpdir(), "hexodus-bench-web-"));
  const log = path.join(scratch, "requests.log");
  const server = await throttledServer(log);
  const { context, close } = await launchBrowser();
  try {
    await context.addInitScript(watchLongTasks);
    await warmGraphics(context);
    const page = await context.newPage();
    const first = await openGame(page, server.url, 120000);
    const tasks = await page.evaluate((until) => window.hexodusLongTasks.filter((t) => t.start < until), first);
    const steps = await page.evaluate(() => window.hexodusTimes);
    // The visit ends once the offline copy is complete and the worker serves the page.
    await page.waitForFunction(() => window.hexodusOffline === true && navigator.serviceWorker.controller !== null,
                               null, { timeout: 120000 });
    await page.waitForTimeout(500);
    const lines = readFileSync(log, "utf8").trim().split("\n").map((l) => l.split(" "));
    const bytes = lines.reduce((sum, l) => sum + Number(l[4]), 0);
    const fetched = {};
    for (const [, p, status] of lines) {
      if (status !== "200") continue;
      const name = p.split("?")[0];
      fetched[name] = (fetched[name] || 0) + 1;
    }
    const twice = Object.entries(fetched).filter(([, n]) => n > 1).map(([p, n]) => `${p} x${n}`);
    const before = lines.length;
    const repeat = await openGame(page, server.url, 60000);
    const repeatSteps = await page.evaluate(() => window.hexodusTimes);
    const repeatLines = readFileSync(log, "utf8").trim().split("\n").slice(before);
    note(`   first visit: interactive ${first.toFixed(0)} ms, ${bytes} bytes in ${lines.length} answers` +
         (twice.length ? `, fetched more than once: ${twice.join(", ")}` : ", each file once") +
         `; longest task ${Math.max(0, ...tasks.map((t) => t.duration)).toFixed(0)} ms; repeat visit ${repeat.toFixed(0)} ms` +
         ` (${repeatLines.length} requests: ${repeatLines.map((l) => l.split(" ")[1]).join(" ")})`);
    const list = (t) => Object.entries(t).map(([k, v]) => `${k} ${v.toFixed(0)}`).join(", ");
    note(`   steps (ms after navigation): first visit ${list(steps)}; repeat visit ${list(repeatSteps)}`);
    return { first, repeat, bytes, twice, longest: Math.max(0, ...tasks.map((t) => t.duration)) };
  } finally {
    await close();
    server.stop();
    rmSync(scratch, { recursive: true, force: true });
  }
}

// A returning player's level at rest: the tutorial done, the levels before it completed and
// the consent answered, so the page opens on `level` with the banner up. After 5 s (the opening
// swing and the banner long over) the main thread's task time is taken over 10 s, the CPU slowed
// `rate` times; the page counts the animation frames it asks for.
async function stillBoard(url, level, rate) {
  const { context, close } = await launchBrowser();
  try {
    await context.addInitScript((p) => {
      for (const [k, v] of Object.entries(p)) localStorage.setItem("prefs/" + k, String(v));
      const ask = window.requestAnimationFrame.bind(window);
      window.hexodusAnimationFrames = 0;
      window.requestAnimationFrame = (f) => { ++window.hexodusAnimationFrames; return ask(f); };
    }, { is_tutorial_completed: 1, highest_completed_level: level - 1, ads_consent_status: 3, ads_consent_answer: 1 });
    const page = await context.newPage();
    await page.setViewportSize({ width: 1080, height: 1920 });
    const cdp = await context.newCDPSession(page);
    await cdp.send("Performance.enable");
    if (rate > 1) await cdp.send("Emulation.setCPUThrottlingRate", { rate });
    await openGame(page, url + "site/?test=1&seed=7", 120000);
    await page.waitForTimeout(5000);
    const s = await state(page);
    const tiles = (s.cells || []).filter((c) => c.tile).length;
    if (s.level !== level || s.state !== "play") throw new Error(`the still board is not level ${level} in play: ${s.level} ${s.state}`);
    const metrics = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
    const frames0 = await page.evaluate(() => window.hexodusAnimationFrames);
    const m0 = await metrics();
    await page.waitForTimeout(10000);
    const m1 = await metrics();
    const frames1 = await page.evaluate(() => window.hexodusAnimationFrames);
    const seconds = m1.Timestamp - m0.Timestamp;
    return { taskPercent: (100 * (m1.TaskDuration - m0.TaskDuration)) / seconds, animationFrames: frames1 - frames0, seconds,
             tiles };
  } finally {
    await close();
  }
}

const server = await startServer(buildDir);
try {
  const visits = [];
  for (let i = 0; i < 3; ++i) {
    const { context, close } = await launchBrowser();
    try {
      await warmGraphics(context);
      const page = await context.newPage();
      visits.push(await openGame(page, server.url + "site/"));
    } finally {
      await close();
    }
  }
  result.first_interactive_ms = median(visits);
  result.first_interactive_runs_ms = visits;
  note(`== bench-web: loopback first interactive frame ${visits.map((v) => v.toFixed(0)).join(", ")} ms`);

  const phone = [];
  for (let i = 0; i < 3; ++i) phone.push(await phoneVisit());
  result.phone = {
    link: "1.6 Mbit/s, 150 ms round trip",
    first_interactive_ms: median(phone.map((v) => v.first)),
    repeat_interactive_ms: median(phone.map((v) => v.repeat)),
    wire_bytes: median(phone.map((v) => v.bytes)),
    longest_task_ms: median(phone.map((v) => v.longest)),
    fetched_more_than_once: [...new Set(phone.flatMap((v) => v.twice))],
    runs: phone,
  };
  note(`== bench-web: phone link first visit ${phone.map((v) => v.first.toFixed(0)).join(", ")} ms, ` +
       `repeat ${phone.map((v) => v.repeat.toFixed(0)).join(", ")} ms`);

  for (const [key, rate] of [["still_board", 1], ["still_board_slow", 4]]) {
    const still = await stillBoard(server.url, 496, rate);
    result[key + "_task_percent"] = still.taskPercent;
    result[key + "_animation_frames"] = still.animationFrames;
    result.still_board_tiles = still.tiles;
    note(`== bench-web: still level 496 (${still.tiles} tiles), CPU x${rate}: ${still.taskPercent.toFixed(2)} % of a core, ` +
         `${still.animationFrames} animation frames in ${still.seconds.toFixed(1)} s`);
  }

  const { context, close } = await launchBrowser();
  try {
    const page = await context.newPage();
    await page.setViewportSize({ width: 1080, height: 1920 });
    await page.goto(server.url + "bench-site/board.html");
    await page.waitForFunction(() => window.hexodusBench !== undefined, null, { timeout: 120000 });
    const b = await page.evaluate(() => window.hexodusBench);
    if (b.error) throw new Error(b.error);
    Object.assign(result, { board_median_ms: b.median_ms, board_p95_ms: b.p95_ms, board_size: [b.width, b.height],
                            board_draw_calls: b.draw_calls });
    note(`== bench-web: board frame ${b.width}x${b.height} median ${b.median_ms.toFixed(2)} ms`);
  } finally {
    await close();
  }
} catch (e) {
  result.error = String(e.message || e);
  note("== bench-web: " + result.error);
} finally {
  server.stop();
}
console.log(JSON.stringify(result));
