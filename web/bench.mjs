// The web build's figures (scripts/bench-web): the gzip transfer size of the whole build, the
// time from navigation to the first interactive frame in headless Chromium on loopback (median
// of three cold visits, each in a fresh profile), and the median frame of the 99-tile board at
// 1080x1920 in the browser. Prints one JSON object on stdout; notes go to stderr.
import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { gzipSync } from "node:zlib";
import { startServer, launchBrowser, openGame, rootDir } from "./tests/browser.mjs";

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
