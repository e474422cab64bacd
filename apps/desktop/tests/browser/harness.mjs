// Browser test harness: builds the fake shell into one script, serves the built interface on
// loopback (client routes fall back to the entry page, as the shell does), and drives Debian's
// Chromium through playwright-core. Screenshots go to test-results/screenshots/.
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, existsSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { build } from "vite";
import { forwardingShell, startBackend, startIpc } from "./ipc.mjs";

const appDir = fileURLToPath(new URL("../..", import.meta.url));
const distDir = join(appDir, "dist");
const resultsDir = join(appDir, "test-results");
export const screenshotDir = join(resultsDir, "screenshots");
/** The program window's size, so that every page and screenshot shows what the window will. */
export const windowSize = { width: 736, height: 624 };

const contentTypes = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
};

async function buildFakeShell() {
  const outDir = join(resultsDir, "fake-shell");
  await build({
    configFile: false,
    logLevel: "warn",
    root: appDir,
    build: {
      outDir,
      emptyOutDir: true,
      lib: {
        entry: join(appDir, "tests/browser/fake-entry.ts"),
        formats: ["iife"],
        name: "nemloFakeShell",
        fileName: () => "fake-shell.js",
      },
    },
  });
  return readFileSync(join(outDir, "fake-shell.js"), "utf8");
}

function serveDist() {
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, "http://x").pathname));
    let file = join(distDir, path);
    if (!file.startsWith(distDir) || !existsSync(file) || path === "/") {
      file = join(distDir, "index.html");
    }
    response.writeHead(200, { "content-type": contentTypes[extname(file)] ?? "application/octet-stream" });
    response.end(readFileSync(file));
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      resolve({ server, origin: `http://127.0.0.1:${server.address().port}` });
    });
  });
}

function findChromium() {
  if (process.env.CHROMIUM_PATH) return process.env.CHROMIUM_PATH;
  for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
    try {
      return execFileSync("which", [name], { encoding: "utf8" }).trim();
    } catch {
      // try the next name
    }
  }
  throw new Error("no chromium on PATH; install Debian's chromium or set CHROMIUM_PATH");
}

/** With `real`, pages run against the real commands (ipc.mjs) instead of the in-page fake. */
export async function startHarness({ real = false } = {}) {
  if (!existsSync(join(distDir, "index.html"))) {
    throw new Error("apps/desktop/dist is missing: run `npm run build` first");
  }
  mkdirSync(screenshotDir, { recursive: true });
  const fakeShell = real ? null : await buildFakeShell();
  const backend = real ? await startBackend() : null;
  const { server, origin } = await serveDist();
  // Chromium's sandbox cannot start as root; everyone else keeps it. The flags keep Chromium off
  // the network, which this machine closes.
  const browser = await chromium.launch({
    executablePath: findChromium(),
    headless: true,
    chromiumSandbox: process.getuid?.() !== 0,
    args: [
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });

  /** Opens a page with the fake shell installed from `options` and local storage preset; with
   *  `clock` (a start time), the page runs on Playwright's controllable clock. Every page has the
   *  window's size. */
  async function open(path, { fake = {}, storage = {}, clock, colorScheme } = {}) {
    const context = await browser.newContext({
      viewport: windowSize,
      ...(colorScheme ? { colorScheme } : {}),
    });
    if (clock !== undefined) await context.clock.install({ time: clock });
    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin });
    await context.addInitScript(
      ({ fakeOptions, stored }) => {
        if (sessionStorage.getItem("nemlo-test-seeded") === null) {
          for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
          sessionStorage.setItem("nemlo-test-seeded", "1");
        }
        window.__nemloFakeOptions = fakeOptions;
        window.__policyViolations = [];
        document.addEventListener("securitypolicyviolation", (event) => {
          window.__policyViolations.push(`${event.violatedDirective} ${event.blockedURI}`);
        });
      },
      { fakeOptions: fake, stored: storage },
    );
    await context.addInitScript({ content: fakeShell });
    const page = await context.newPage();
    const pageErrors = [];
    page.on("pageerror", (error) => pageErrors.push(error.message));
    await page.goto(origin + path);
    return { page, context, pageErrors };
  }

  /** The commands pages sent to the real commands, over every page of this harness. */
  const invoked = new Set();
  /** Command processes of pages not closed yet (a failed test's), ended with the harness. */
  const running = new Set();

  /** Opens a page on the real commands: a fresh nemlo-ipc, `setup(ipc)` run before the page loads. */
  async function openReal(path, { storage = {}, setup, update = null } = {}) {
    const context = await browser.newContext({ viewport: windowSize });
    let page = null;
    const ipc = await startIpc(backend.origin, {
      onEvent: (event, payload) =>
        page?.evaluate(([name, data]) => window.__nemloIpcEmit?.(name, data), [event, payload]).catch(() => {}),
    });
    running.add(ipc);
    await setup?.(ipc);
    await context.exposeBinding("__nemloIpcInvoke", (_source, cmd, args) => {
      invoked.add(cmd);
      return ipc.invoke(cmd, args);
    });
    await context.addInitScript(
      ({ stored }) => {
        if (sessionStorage.getItem("nemlo-test-seeded") === null) {
          for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
          sessionStorage.setItem("nemlo-test-seeded", "1");
        }
        window.__policyViolations = [];
        document.addEventListener("securitypolicyviolation", (event) => {
          window.__policyViolations.push(`${event.violatedDirective} ${event.blockedURI}`);
        });
      },
      { stored: storage },
    );
    await context.addInitScript(forwardingShell, { update });
    page = await context.newPage();
    const pageErrors = [];
    page.on("pageerror", (error) => pageErrors.push(error.message));
    await page.goto(origin + path);
    return {
      page,
      context,
      pageErrors,
      ipc,
      backend,
      async close() {
        await context.close();
        running.delete(ipc);
        await ipc.stop();
      },
    };
  }

  return {
    origin,
    invoked,
    backend,
    open: real ? openReal : open,
    async screenshot(page, name) {
      // Finished transitions and animations, so a screenshot shows the settled screen at any speed.
      await page.screenshot({ path: join(screenshotDir, `${name}.png`), animations: "disabled" });
    },
    async stop() {
      await browser.close();
      server.close();
      await Promise.all([...running].map((ipc) => ipc.stop()));
      await backend?.stop();
    },
  };
}
