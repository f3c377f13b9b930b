// Start-up benchmark of the real window, measured from outside as a user sees it:
//   node bench/startup.mjs <app-binary> [runs=5] [probe=<build>/bench/startup_probe]
// Starts its own Xvfb on HG_BENCH_DISPLAY (say ":41"), or else on the first free display from
// :110 up. For a fresh and for a used data folder it runs the application `runs` times and
// reports the median time from exec to
//   - mapped:  the window is on screen (GTK has drawn its menu bar),
//   - painted: the page has drawn its header,
//   - counts:  the footer shows the rule counts exactly as in a reference picture taken once
//              the application has settled,
// and the resident memory (VmRSS) of the application and of each of its helper processes once
// the counts are shown. The pictures are read by startup_probe (bench/startup_probe.cpp) every
// 2 ms from inside one process, so the figures are late by a few milliseconds at most and the
// watching costs the application next to no processor time. No rules server runs: the page's
// rule sync fails quietly and the counts come from the application itself.
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";

const [binary, runsArg, probeArg] = process.argv.slice(2);
if (!binary) {
  console.error("usage: node bench/startup.mjs <app-binary> [runs=5] [probe]");
  process.exit(2);
}
const runs = Number(runsArg ?? 5);
// By default the probe of the build the binary comes from.
const probe = resolve(probeArg ?? join(dirname(binary), "bench", "startup_probe"));
if (!existsSync(probe)) {
  console.error(`no probe at ${probe}: build the target startup_probe, or name it`);
  process.exit(2);
}
const work = mkdtempSync(join(tmpdir(), "hg-startup-"));
// A display whose lock file exists belongs to another X server: never share it.
const taken = (d) => existsSync(`/tmp/.X${d.slice(1)}-lock`);
const display = process.env.HG_BENCH_DISPLAY ?? [...Array(40).keys()].map((i) => `:${110 + i}`).find((d) => !taken(d));
if (!display || taken(display)) {
  console.error(`display ${display ?? "(none free)"} is in use`);
  process.exit(2);
}
const xvfb = spawn("Xvfb", [display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"], { stdio: "ignore" });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const env = (home) => ({ ...process.env, DISPLAY: display, HOME: home, XDG_DATA_HOME: join(home, "data"), XDG_CACHE_HOME: join(home, "cache") });

function descendants(pid) {
  const children = new Map();
  for (const p of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    try {
      const ppid = Number(readFileSync(`/proc/${p}/stat`, "utf8").split(") ")[1].split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(p));
    } catch {}
  }
  const out = [];
  const walk = (p) => (children.get(p) ?? []).forEach((c) => { out.push(c); walk(c); });
  walk(pid);
  return out;
}
function rss(pid) {
  try {
    const status = readFileSync(`/proc/${pid}/status`, "utf8");
    const name = status.match(/^Name:\s+(.*)$/m)[1];
    const kb = Number((status.match(/^VmRSS:\s+(\d+)/m) ?? [0, 0])[1]);
    return { name, mb: kb / 1024 };
  } catch {
    return null;
  }
}

// One start: the probe's milestones, then the memory of every process while the app still runs.
async function once(home, reference) {
  // A fresh folder is the application's: the user's home and cache folders exist.
  mkdirSync(join(home, "cache"), { recursive: true });
  const watcher = spawn(probe, [reference, resolve(binary)], { env: env(home), stdio: ["pipe", "pipe", "inherit"] });
  const ended = new Promise((r) => watcher.once("exit", r));
  const lines = createInterface({ input: watcher.stdout });
  const times = {};
  let pid = 0;
  let done = false;
  try {
    for await (const line of lines) {
      const [what, value] = line.split(" ");
      if (what === "pid") pid = Number(value);
      else if (what !== "reference") times[what] = Number(value);
      done = what === "counts" || what === "reference";
      if (done) break;
    }
    if (!done) throw new Error("the probe gave up (see above)");
    const memory = [pid, ...descendants(pid)].map(rss).filter(Boolean);
    return { times, memory };
  } finally {
    watcher.stdin.end();
    await ended;
    await sleep(500); // helper processes leave
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
try {
  for (let i = 0; i < 50 && !taken(display); i++) await sleep(100);
  await sleep(200);
  // The reference footer, from a settled run with its own folder.
  const reference = join(work, "reference-footer.bin");
  await once(join(work, "reference"), reference);

  const used = join(work, "used");
  await once(used, reference); // makes the folder a used one
  for (const kind of ["fresh", "used"]) {
    const results = [];
    for (let i = 0; i < runs; i++) {
      const home = kind === "fresh" ? join(work, `fresh-${i}`) : used;
      results.push(await once(home, reference));
      if (kind === "fresh") rmSync(home, { recursive: true, force: true });
    }
    const ms = (k) => Math.round(median(results.map((r) => r.times[k])));
    console.log(`${kind} data folder, median of ${runs}: mapped ${ms("mapped")} ms, page painted ${ms("painted")} ms, counts ${ms("counts")} ms`);
    const mb = (name) => median(results.map((r) => r.memory.find((m) => m.name === name)?.mb ?? 0)).toFixed(0);
    const names = [...new Set(results.flatMap((r) => r.memory.map((m) => m.name)))];
    console.log(`  resident memory after the counts (median): ${names.map((n) => `${n} ${mb(n)} MiB`).join(", ")}`);
  }
} finally {
  xvfb.kill();
  rmSync(work, { recursive: true, force: true });
}
