// The web build's figures (scripts/bench-web): the gzip transfer size of the whole build, the
// time from navigation to the first interactive frame in headless Chromium on loopback (median
// of three cold visits, each in a fresh profile), the median frame of the 99-tile board at
// 1080x1920 in the browser, and what a still board costs: the main thread's task time over 10 s
// of a returning player's level 496 (99 tiles) at rest, as Chrome's Performance.getMetrics
// counts it, at full speed and with the CPU slowed 4x (a phone stand-in), with the animation
// frames the page asked for meanwhile. Prints one JSON object on stdout; notes go to stderr.
import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { gzipSync } from "node:zlib";
import { startServer, launchBrowser, openGame, state, rootDir } from "./tests/browser.mjs";

const buildDir = path.join(rootDir, "build", "web");
const site = path.join(buildDir, "site");
const note = (t) => process.stderr.write(t + "\n");

let gzipBytes = 0, rawBytes = 0;
const perFile = {};
for (const name of readdirSync(site)) {
  const file = path.join(site, name);
  if (!statSync(file).isFile()) continue;
  const data = readFileSync(file);
  const packed = gzipSync(data, { level: 9 }).length;
  perFile[name] = packed;
  gzipBytes += packed;
  rawBytes += data.length;
}
note(`== bench-web: ${Object.keys(perFile).length} files, ${(rawBytes / 1048576).toFixed(2)} MB, gzip ${(gzipBytes / 1048576).toFixed(2)} MB`);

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
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const result = { gzip_bytes: gzipBytes, raw_bytes: rawBytes, gzip_per_file: perFile };
try {
  const visits = [];
  for (let i = 0; i < 3; ++i) {
    const { context, close } = await launchBrowser();
    try {
      const page = await context.newPage();
      visits.push(await openGame(page, server.url + "site/"));
      const t = await page.evaluate(() => window.hexodusTimes);
      note("   steps (ms after navigation): " + Object.entries(t).map(([k, v]) => `${k} ${v.toFixed(0)}`).join(", "));
    } finally {
      await close();
    }
  }
  result.first_interactive_ms = median(visits);
  result.first_interactive_runs_ms = visits;
  note(`== bench-web: first interactive frame ${visits.map((v) => v.toFixed(0)).join(", ")} ms`);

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
