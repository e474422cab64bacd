// Vite plugins of the interface build: the page's content security policy and the size report of
// the built files.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { gzipSync } from "node:zlib";
import type { Plugin, ResolvedConfig } from "vite";

export interface PolicySources {
  connect: string[];
  media: string[];
}

function origins(urls: string[]): string {
  return urls.map((url) => ` ${new URL(url).origin}`).join("");
}

/** The policy the page runs under: only its own files, no inline code, no other origins except
 *  the crash-report endpoint (connect) and the file storage of pronunciation sounds (media). */
export function policyText(sources: PolicySources): string {
  return [
    "default-src 'none'",
    "script-src 'self'",
    "style-src 'self'",
    "img-src 'self' data:",
    "font-src 'self'",
    `media-src 'self'${origins(sources.media)}`,
    `connect-src 'self'${origins(sources.connect)}`,
    "base-uri 'none'",
    "form-action 'none'",
    "object-src 'none'",
  ].join("; ");
}

/** Writes the policy into the built page as its first head element. The development server keeps
 *  no policy, since its hot reload needs inline code. */
export function contentSecurityPolicy(sources: PolicySources): Plugin {
  return {
    name: "nemlo-content-security-policy",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler: () => [
        {
          tag: "meta",
          attrs: { "http-equiv": "Content-Security-Policy", content: policyText(sources) },
          injectTo: "head-prepend",
        },
      ],
    },
  };
}

export interface SizeGoals {
  jsGzipLimit: number;
  cssGzipLimit: number;
}

function listFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? listFiles(path) : [path];
  });
}

const kib = (bytes: number) => `${(bytes / 1024).toFixed(1)} KiB`;

/** Prints every built file with its size and gzip size, and the totals against the goals. */
export function reportSizes(goals: SizeGoals): Plugin {
  let config: ResolvedConfig;
  return {
    name: "nemlo-size-report",
    apply: "build",
    configResolved(resolved) {
      config = resolved;
    },
    closeBundle() {
      const outDir = join(config.root, config.build.outDir);
      const totals = { js: 0, css: 0 };
      const lines = listFiles(outDir)
        .sort()
        .map((path) => {
          const bytes = readFileSync(path);
          const gzip = gzipSync(bytes, { level: 9 }).length;
          if (path.endsWith(".js")) totals.js += gzip;
          if (path.endsWith(".css")) totals.css += gzip;
          const name = `/${relative(outDir, path)}`;
          return `  ${name.padEnd(32)} ${kib(bytes.length).padStart(10)}   gzip ${kib(gzip).padStart(10)}`;
        });
      const verdict = (total: number, limit: number) =>
        `${kib(total)} of ${kib(limit)}${total > limit ? "  OVER GOAL" : ""}`;
      console.log(
        [
          "",
          "nemlo interface files:",
          ...lines,
          `  JavaScript gzip total ${verdict(totals.js, goals.jsGzipLimit)}`,
          `  CSS gzip total        ${verdict(totals.css, goals.cssGzipLimit)}`,
        ].join("\n"),
      );
    },
  };
}
