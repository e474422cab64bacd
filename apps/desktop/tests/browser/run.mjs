// Runs the browser tests with Node's test runner, one file after another. With --real it runs the
// files that drive the real commands through nemlo-ipc (*.real.test.mjs) instead.
import { run } from "node:test";
import { spec } from "node:test/reporters";
import { readdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { join } from "node:path";

const dir = fileURLToPath(new URL(".", import.meta.url));
const real = process.argv.includes("--real");
const files = readdirSync(dir)
  .filter((name) => name.endsWith(".test.mjs") && name.endsWith(".real.test.mjs") === real)
  .map((name) => join(dir, name));

const stream = run({ files, concurrency: 1 });
stream.on("test:fail", () => {
  process.exitCode = 1;
});
stream.compose(spec).pipe(process.stdout);
