// The real commands for the browser tests: a development backend (nemlo-devserver) and, per page,
// one nemlo-ipc process on a fresh data directory with the fixture dictionary. The page's
// `window.__nemlo.invoke` is forwarded to that process; its events come back to the page.
//
// The executables are found through NEMLO_IPC and NEMLO_DEVSERVER (paths), set by the CI step.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const entries = fileURLToPath(new URL("../../backend/ipc/tests/data/entries.jsonl", import.meta.url));

export function realCommandsConfigured() {
  return Boolean(process.env.NEMLO_IPC && process.env.NEMLO_DEVSERVER);
}

// Resolves with the first stdout line that `match` accepts; rejects when the process ends first.
function firstLine(child, match, what) {
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    const onExit = (code) => reject(new Error(`${what} ended (${code}) before it was ready`));
    child.once("exit", onExit);
    lines.on("line", (line) => {
      const found = match(line);
      if (found !== undefined) {
        child.off("exit", onExit);
        resolve({ value: found, lines });
      }
    });
  });
}

/** Starts the development backend on a free loopback port. */
export async function startBackend() {
  const dir = mkdtempSync(join(tmpdir(), "nemlo-browser-backend-"));
  const child = spawn(process.env.NEMLO_DEVSERVER, ["--port", "0", "--db", join(dir, "dev.db")], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const { value: api } = await firstLine(
    child,
    (line) => (line.startsWith("serving ") ? line.slice("serving ".length) : undefined),
    "nemlo-devserver",
  );
  const origin = api.replace(/\/api$/, "");
  // A user with a fresh sign-in code and session token.
  const devUser = async (email) => {
    const response = await fetch(`${origin}/__dev/users`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ email }),
    });
    if (!response.ok) throw new Error(`POST ${origin}/__dev/users: ${response.status}`);
    return response.json();
  };
  return {
    origin,
    /** Creates (or finds) a user and returns a sign-in code for it. */
    async signInCode(email) {
      return (await devUser(email)).code;
    },
    /** The user's profile as the backend keeps it. */
    async profile(email) {
      const { token } = await devUser(email);
      const response = await fetch(`${api}/account`, { headers: { authorization: `Bearer ${token}` } });
      if (!response.ok) throw new Error(`GET ${api}/account: ${response.status}`);
      return response.json();
    },
    async stop() {
      const ended = new Promise((resolve) => child.once("exit", resolve));
      child.kill("SIGTERM");
      await ended;
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** One nemlo-ipc process: `invoke` sends a request and settles with {ok, value}. */
export async function startIpc(backendOrigin, { onEvent } = {}) {
  const dir = mkdtempSync(join(tmpdir(), "nemlo-browser-ipc-"));
  const child = spawn(
    process.env.NEMLO_IPC,
    ["--data-dir", join(dir, "data"), "--backend", backendOrigin, "--entries", entries],
    { stdio: ["pipe", "pipe", "inherit"] },
  );
  const pending = new Map();
  const logs = [];
  const services = [];
  const { lines } = await firstLine(child, (line) => (line === '{"ready":true}' ? true : undefined), "nemlo-ipc");
  lines.on("line", (line) => {
    const message = JSON.parse(line);
    if ("ok" in message) {
      pending.get(message.id)?.({ ok: message.ok, value: message.value });
      pending.delete(message.id);
    } else if ("event" in message) {
      onEvent?.(message.event, message.payload);
    } else if ("log" in message) {
      logs.push(message.log);
    } else if ("service" in message) {
      services.push(message);
    }
  });
  let nextId = 1;
  return {
    logs,
    services,
    invoke(cmd, args = {}) {
      const id = nextId++;
      return new Promise((resolve) => {
        pending.set(id, resolve);
        child.stdin.write(JSON.stringify({ id, cmd, args }) + "\n");
      });
    },
    /** Ends the input, waits for the running commands and removes the data directory. */
    async stop() {
      const ended = new Promise((resolve) => child.once("exit", resolve));
      child.stdin.end();
      await ended;
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** The page side: `window.__nemlo` forwarding every command to the binding `__nemloIpcInvoke`.
 *  The updater offers `update` (none when null) and downloads it in one piece. */
export function forwardingShell({ update = null } = {}) {
  const listeners = new Map();
  const invoke = async (cmd, args = {}) => {
    const reply = await window.__nemloIpcInvoke(cmd, args);
    if (!reply.ok) throw reply.value;
    return reply.value;
  };
  window.__nemloIpcEmit = (event, payload) => {
    for (const callback of listeners.get(event) ?? []) callback(payload);
  };
  window.__nemlo = {
    invoke,
    listen(event, callback) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(callback);
      return () => listeners.get(event)?.delete(callback);
    },
    platform: "linux",
    window: { onFocusChanged: () => () => {}, startDragging() {}, toggleMaximize() {}, setTheme() {} },
    opener: { openUrl: async () => {} },
    updater: {
      check: async () => update,
      async downloadAndInstall(onEvent) {
        onEvent({ event: "started", contentLength: 1 });
        onEvent({ event: "progress", chunkLength: 1 });
        onEvent({ event: "finished" });
      },
    },
    process: { restart: async () => {} },
    menu: { popup: async () => null },
  };
}
