// Shared by the browser tests and the web benchmark: the local static server on a free
// port, and the system's Chromium through playwright-core (headless, WebGL 2 on SwiftShader).
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

export const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
export const rootDir = path.resolve(webDir, "..");
export const siteDir = process.env.HEXODUS_SITE || path.join(rootDir, "build", "web", "site");

// Starts web/serve.py on port 0 (with serve.py's options in `extra`) and resolves with its
// address once it prints it.
export function startServer(site = siteDir, extra = []) {
  return new Promise((resolve, reject) => {
    const child = spawn("python3", [path.join(webDir, "serve.py"), site, "0", ...extra],
                        { stdio: ["ignore", "pipe", "inherit"] });
    process.on("exit", () => child.kill());  // also when a test run is cut short
    let out = "";
    const timer = setTimeout(() => { child.kill(); reject(new Error("the server did not start")); }, 10000);
    child.stdout.on("data", (d) => {
      out += d;
      const m = out.match(/Serving (http:\/\/127\.0\.0\.1:\d+\/)/);
      if (m) { clearTimeout(timer); resolve({ url: m[1], stop: () => child.kill() }); }
    });
    child.on("exit", (code) => { clearTimeout(timer); reject(new Error("the server exited with " + code)); });
  });
}

export async function launchBrowser() {
  const profile = mkdtempSync(path.join(tmpdir(), "hexodus-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.HEXODUS_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    // A phone-shaped viewport; deviceScaleFactor 1 so canvas pixels are CSS pixels.
    viewport: { width: 540, height: 960 },
    deviceScaleFactor: 1,
    hasTouch: true,
    args: ["--headless=new", "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--disable-background-networking",
           "--disable-component-update", "--disable-sync", "--no-first-run", "--autoplay-policy=no-user-gesture-required"],
  });
  const close = async () => { await context.close(); rmSync(profile, { recursive: true, force: true }); };
  return { context, close };
}

// Loads the page and waits for the game's first interactive frame; returns its time (ms after
// navigation) as the page measured it.
export async function openGame(page, url, timeout = 60000) {
  await page.goto(url);
  await page.waitForFunction(() => window.hexodusFirstInteractive !== undefined || window.hexodusFailure, null,
                             { timeout });
  const failure = await page.evaluate(() => window.hexodusFailure);
  if (failure) throw new Error("the game failed to start: " + failure);
  return page.evaluate(() => window.hexodusFirstInteractive);
}

export const state = (page) => page.evaluate(() => window.hexodusTest.state());
