// The interface's crash-report client: uncaught errors, rejected promises and the errors handed to
// it are posted as JSON to the crash-report endpoint (the program's own), tagged with the release;
// a sampled share of navigations is posted as traces. Sending never throws and never retries.

export interface CrashOptions {
  endpoint: string;
  release: string;
  /** Adds the user agent and the current route path to every report. */
  sendDefaultUserData: boolean;
  /** Share of navigations reported as traces, 0 to 1. */
  tracesSampleRate: number;
  random?: () => number;
  send?: (endpoint: string, body: string) => void;
}

type Report = Record<string, unknown>;

let options: CrashOptions | null = null;

function post(endpoint: string, body: string): void {
  fetch(endpoint, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body,
    keepalive: true,
  }).catch(() => undefined);
}

function deliver(report: Report): void {
  if (!options) return;
  const userData = options.sendDefaultUserData
    ? { user_agent: navigator.userAgent, route: window.location.pathname }
    : {};
  const body = JSON.stringify({
    source: "interface",
    release: options.release,
    timestamp: new Date().toISOString(),
    ...userData,
    ...report,
  });
  try {
    (options.send ?? post)(options.endpoint, body);
  } catch {
    // A report that cannot leave is dropped.
  }
}

function describe(error: unknown): { message: string; stack?: string } {
  if (error instanceof Error) return { message: error.message, stack: error.stack };
  return { message: typeof error === "string" ? error : String(error) };
}

export function captureError(error: unknown, tags: Record<string, string> = {}): void {
  deliver({ kind: "error", ...describe(error), tags });
}

export function traceNavigation(from: string, to: string, durationMs: number): void {
  if (!options) return;
  if ((options.random ?? Math.random)() >= options.tracesSampleRate) return;
  deliver({ kind: "navigation", from, to, duration_ms: Math.round(durationMs) });
}

export function startCrashReporting(start: CrashOptions): void {
  const first = options === null;
  options = start;
  if (!first) return;
  window.addEventListener("error", (event) => captureError(event.error ?? event.message));
  window.addEventListener("unhandledrejection", (event) => captureError(event.reason));
}
