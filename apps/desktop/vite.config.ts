// Build of the web interface: Preact (React libraries through preact/compat), Tailwind, one
// application module with the English catalogue, the Japanese catalogue as its own chunk, and a
// strict content security policy written into the page.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import tailwindcss from "@tailwindcss/vite";
import { defineConfig } from "vitest/config";
import { contentSecurityPolicy, reportSizes } from "./tooling/plugins";

const root = fileURLToPath(new URL(".", import.meta.url));

// The version is the program's own (the root CMake project), so the interface and the executable
// can never disagree on it.
function programVersion(): string {
  const cmake = readFileSync(new URL("../../CMakeLists.txt", import.meta.url), "utf8");
  const match = /project\(\s*nemlo\s+VERSION\s+([0-9.]+)/.exec(cmake);
  if (!match?.[1]) throw new Error("no project(nemlo VERSION ...) in the root CMakeLists.txt");
  return match[1];
}

// Same defaults as cmake/settings.cmake for a development build; a release build passes its own.
const devBackend = process.env.NEMLO_DEV_BACKEND ?? "http://127.0.0.1:47800";
const crashEndpoint = process.env.NEMLO_CRASH_ENDPOINT ?? `${devBackend}/crash`;
const filesBaseUrl = process.env.NEMLO_FILES_BASE_URL ?? `${devBackend}/files`;

export default defineConfig({
  root,
  plugins: [
    tailwindcss(),
    contentSecurityPolicy({ connect: [crashEndpoint], media: [filesBaseUrl] }),
    reportSizes({ jsGzipLimit: 120 * 1024, cssGzipLimit: 25 * 1024 }),
  ],
  define: {
    __NEMLO_VERSION__: JSON.stringify(process.env.NEMLO_VERSION ?? programVersion()),
    __NEMLO_CRASH_ENDPOINT__: JSON.stringify(crashEndpoint),
  },
  resolve: {
    alias: [
      { find: /^react$/, replacement: "preact/compat" },
      { find: /^react-dom$/, replacement: "preact/compat" },
      { find: /^react-dom\/client$/, replacement: "preact/compat/client" },
      { find: /^react\/jsx-runtime$/, replacement: "preact/jsx-runtime" },
      { find: /^react\/jsx-dev-runtime$/, replacement: "preact/jsx-dev-runtime" },
    ],
  },
  esbuild: { jsx: "automatic", jsxImportSource: "preact" },
  build: {
    target: "es2022",
    modulePreload: { polyfill: false },
    cssCodeSplit: false,
    reportCompressedSize: true,
    rollupOptions: {
      output: {
        // The one style sheet is named after the application module it belongs to.
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith(".css"))
            ? "assets/index-[hash][extname]"
            : "assets/[name]-[hash][extname]",
      },
      onwarn(warning, warn) {
        // React libraries mark their modules "use client", which means nothing in this page.
        if (warning.code === "MODULE_LEVEL_DIRECTIVE") return;
        // The router asks for React 19's `use` only when it exists.
        if (warning.code === "MISSING_EXPORT" && warning.binding === "use") return;
        warn(warning);
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["tests/unit/**/*.test.{ts,tsx}"],
    restoreMocks: true,
  },
});
