// Start-up benchmark of the real window, measured from outside as a user sees it:
//   node bench/startup.mjs <app-binary> [runs=5]
// Starts its own Xvfb on HG_BENCH_DISPLAY (say ":41"), or else on the first free display from
// :110 up; needs xwininfo and ImageMagick (import, convert, compare). For a fresh and for a used
// data folder it runs the application `runs` times and reports the median time
// from exec to
//   - mapped:  the window is on screen (GTK has drawn its menu bar),
//   - painted: the page has drawn its header,
//   - counts:  the footer shows the rule counts exactly as in a reference picture taken once
//              the application has settled,
// and the resident memory (VmRSS) of the application and of each of its helper processes once
// the counts are shown. Pictures are polled, so each time is late by up to one poll (about
// 30-80 ms, what one `import` of a small area costs). No rules server runs: the page's rule sync
// fails quietly and the counts come from the application itself.
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const [binary, runsArg] = process.argv.slice(2);
if (!binary) {
  console.error("usage: node bench/startup.mjs <app-binary> [runs=5]");
  process.exit(2);
}
const runs = Number(runsArg ?? 5);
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
const x = (cmd, args) => execFileSync(cmd, args, { env: { ...process.env, DISPLAY: display }, encoding: "utf8", stdio: "pipe" });

function mainWindow() {
  const tree = x("xwininfo", ["-root", "-tree"]);
  const wins = [...tree.matchAll(/^\s+(0x[0-9a-f]+) "hushgrain-client": .*?(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/gm)]
    .map((m) => ({ id: m[1], w: +m[2], h: +m[3], x: +m[4], y: +m[5] }))
    .filter((w) => w.w > 100);
  for (const w of wins) {
    try {
      if (x("xwininfo", ["-id", w.id]).includes("IsViewable")) return w;
    } catch {}
  }
  return null;
}
const grab = (w, crop, file) =>
  x("import", ["-window", "root", "-crop", `${crop.w}x${crop.h}+${w.x + crop.x}+${w.y + crop.y}`, "+repage", file]);
const header = { x: 0, y: 30, w: 200, h: 50 };  // the page's title, below the menu bar
const footer = (w) => ({ x: 0, y: w.h - 40, w: 400, h: 40 });
const spread = (file) => Number(x("convert", [file, "-format", "%[fx:standard_deviation]", "info:"]));
function same(a, b) {
  try {
    x("compare", ["-fuzz", "5%", "-metric", "AE", a, b, "null:"]);
    return true;
  } catch {
    return false;
  }
}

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

async function once(home, reference) {
  const t0 = performance.now();
  const app = spawn(binary, [], { env: env(home), stdio: "ignore" });
  const times = {};
  let w = null;
  try {
    while (!w) {
      w = mainWindow();
      if (!w) await sleep(10);
      if (performance.now() - t0 > 30000) throw new Error("no window after 30 s");
    }
    times.mapped = performance.now() - t0;
    const h = join(work, "header.png");
    for (;;) {
      grab(w, header, h);
      if (spread(h) > 0.02) break;
      if (performance.now() - t0 > 30000) throw new Error("no page after 30 s");
    }
    times.painted = performance.now() - t0;
    const f = join(work, "footer.png");
    if (reference) {
      for (;;) {
        grab(w, footer(w), f);
        if (same(f, reference)) break;
        if (performance.now() - t0 > 30000) throw new Error("no counts after 30 s");
      }
      times.counts = performance.now() - t0;
    } else {
      await sleep(8000); // settle, then keep the footer as the reference
      grab(w, footer(w), f);
    }
    const memory = [app.pid, ...descendants(app.pid)].map(rss).filter(Boolean);
    return { times, memory, footer: f };
  } finally {
    app.kill();
    await new Promise((r) => (app.exitCode !== null ? r() : app.once("exit", r)));
    await sleep(500); // helper processes leave
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
try {
  for (let i = 0; i < 50 && !(() => { try { x("xwininfo", ["-root"]); return true; } catch { return false; } })(); i++) await sleep(100);
  // The reference footer, from a settled run with its own folder.
  const refHome = join(work, "reference");
  const ref = await once(refHome, null);
  const reference = join(work, "reference-footer.png");
  execFileSync("cp", [ref.footer, reference]);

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
    const last = results.at(-1).memory;
    console.log(`  resident memory after the counts: ${last.map((m) => `${m.name} ${m.mb.toFixed(0)} MB`).join(", ")}`);
  }
} finally {
  xvfb.kill();
  rmSync(work, { recursive: true, force: true });
}
