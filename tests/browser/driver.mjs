// node driver.mjs --service PATH [--chromium PATH] [--screenshot FILE]
// Starts the service on a free port, serves the test page and its worlds on 127.0.0.1, opens the page in the
// installed Chromium, and checks what the page shows: the session, frames of a world whose EXTERNPROTO file
// the page supplied on request, a drag that changes the frames, and a screenshot that shows the world.
// Exit status 0 when every check holds; 1 with the failed check on standard error.

import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
const kStepTimeout = 20000;

function option(name, fallback) {
  const index = process.argv.indexOf(name);
  return index > 0 && index + 1 < process.argv.length ? process.argv[index + 1] : fallback;
}

function fail(message) {
  throw new Error(message);
}

// The service prints the address it serves on its first line.
function startService(program, scratch) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, ["--port", "0"], {
      env: { ...process.env, TMPDIR: scratch, XDG_DATA_HOME: join(scratch, "data") },
      stdio: ["ignore", "pipe", "inherit"],
    });
    let output = "";
    const timer = setTimeout(() => reject(new Error("the service printed no address")), kStepTimeout);
    child.on("error", reject);
    child.on("exit", (code) => reject(new Error(`the service ended with status ${code}`)));
    child.stdout.on("data", (chunk) => {
      output += chunk;
      const match = output.match(/ws:\/\/127\.0\.0\.1:\d+\/ws/);
      if (match) {
        clearTimeout(timer);
        resolve({ child, address: match[0] });
      }
    });
  });
}

// Serves this folder's page and worlds, nothing above it.
function startPageServer() {
  const types = { ".html": "text/html", ".wrl": "model/vrml" };
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, "http://127.0.0.1").pathname));
    const allowed = path === "/page.html" || path.startsWith("/worlds/");
    let body = null;
    try {
      body = allowed && !path.includes("..") ? readFileSync(join(here, path)) : null;
    } catch {
      body = null;
    }
    if (!body) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "Content-Type": types[extname(path)] || "application/octet-stream" }).end(body);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

async function waitFor(page, predicate, argument, what) {
  try {
    await page.waitForFunction(predicate, argument, { timeout: kStepTimeout, polling: 50 });
  } catch {
    fail(`timed out waiting for ${what}; the page saw: ${JSON.stringify(await page.evaluate(() => window.telvora.messages))}`);
  }
}

// Share of the screenshot's pixels that are the box's red, and whether anything else than the background
// shows: decoded by the page itself, so the driver needs no image library.
async function screenshotFigures(page, png) {
  return page.evaluate(async (base64) => {
    const image = new Image();
    image.src = "data:image/png;base64," + base64;
    await image.decode();
    const canvas = document.createElement("canvas");
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext("2d");
    context.drawImage(image, 0, 0);
    const pixels = context.getImageData(0, 0, image.width, image.height).data;
    let red = 0;
    for (let i = 0; i < pixels.length; i += 4) {
      if (pixels[i] > 80 && pixels[i] > 2 * pixels[i + 1] && pixels[i] > 2 * pixels[i + 2])
        red += 1;
    }
    return { width: image.width, height: image.height, red: red / (pixels.length / 4) };
  }, png.toString("base64"));
}

async function run() {
  const program = option("--service", join(here, "../../build/bin/telvora-service"));
  const browserPath = option("--chromium", "/usr/bin/chromium");
  const screenshotPath = option("--screenshot", "");
  const scratch = mkdtempSync(join(tmpdir(), "telvora-browser-"));
  let service = null;
  let server = null;
  let browser = null;
  try {
    service = await startService(program, scratch);
    server = await startPageServer();
    const pageUrl = `http://127.0.0.1:${server.address().port}/page.html` +
                    `?service=${encodeURIComponent(service.address)}&world=worlds/${option("--world", "world.wrl")}`;
    browser = await chromium.launch({
      executablePath: browserPath,
      headless: true,
      chromiumSandbox: process.getuid() !== 0,
      args: ["--disable-background-networking", "--no-first-run", "--no-default-browser-check"],
    });
    const context = await browser.newContext({ viewport: { width: 800, height: 700 } });
    const page = await context.newPage();
    page.on("pageerror", (error) => console.error("page error:", error.message));
    await page.goto(pageUrl);

    await waitFor(page, () => window.telvora.session !== "", undefined, "SESSION:");
    await waitFor(page, () => document.getElementById("status").textContent.startsWith("World loaded: "),
                  undefined, "the load result");
    await waitFor(page, () => window.telvora.answered.some((url) => url.endsWith("/worlds/box.wrl")), undefined,
                  "the request for the EXTERNPROTO file");
    // Frames keep coming; wait until the world behind the request shows.
    await waitFor(page, () => window.telvora.frames > 0, undefined, "a frame");
    const frame = page.locator("#frame");
    let figures = null;
    for (let attempt = 0; attempt < 100; ++attempt) {
      figures = await screenshotFigures(page, await frame.screenshot());
      if (figures.red > 0.02)
        break;
      await page.waitForTimeout(100);
    }
    if (figures.red <= 0.02)
      fail(`the screenshot shows no world: ${JSON.stringify(figures)}; the page saw: ${JSON.stringify(await page.evaluate(() => ({ ...window.telvora, lastFrame: window.telvora.lastFrame.length })))}`.slice(0, 3000));
    const png = await frame.screenshot();
    if (screenshotPath)
      writeFileSync(screenshotPath, png);

    // The world stands still until the page's user drags across the image, one move per pass: then the
    // box turns.
    const before = await page.evaluate(() => window.telvora.lastFrame);
    await page.waitForTimeout(300);
    if (await page.evaluate(() => window.telvora.lastFrame) !== before)
      fail("the frames change without input");
    const box = await frame.boundingBox();
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    for (let step = 1; step <= 8; ++step) {
      await page.mouse.move(x + 15 * step, y + 5 * step);
      await page.waitForTimeout(60);
    }
    await page.mouse.up();
    await waitFor(page, (old) => window.telvora.lastFrame !== old, before, "a frame that differs after the drag");
    const failed = await page.evaluate(() => window.telvora.failed);
    if (failed.length)
      fail(`the page could not supply ${failed.join(", ")}`);
    console.log(`browser page: session, ${await page.evaluate(() => window.telvora.frames)} frames, ` +
                `red share ${figures.red.toFixed(3)} of ${figures.width}x${figures.height}`);
  } finally {
    if (browser)
      await browser.close();
    if (server)
      server.close();
    if (service) {
      service.child.removeAllListeners("exit");
      service.child.kill("SIGTERM");
    }
    rmSync(scratch, { recursive: true, force: true });
  }
}

run().then(() => process.exit(0), (error) => {
  console.error(`browser page: ${error.message}`);
  process.exit(1);
});
