// Large texts on the Paste & Redact screen in the real window, driven as a user does: real
// key presses (xdotool, through the X server) and the X clipboard (xclip). For each size it
// runs the sequence RUNS times and prints the median of
//   - paste:   Control+V until the text is in the page's state and the next frame is drawn
//              (the page then answers: a timer queued in that frame has run),
//   - key:     one typed key until the next frame after it,
//   - process: the Process button until the count is shown and drawn,
//   - diff:    the Diff view button until its first rows are drawn,
//   - hide:    the Hide diff button until the output box is back,
//   - gap:     the longest time between two animation frames over the whole sequence,
//   - burst:   40 keys typed 60 ms apart: how long after the last key all of them were shown
//              (and how many were shown 100 ms after it),
// and the web process's resident memory after the last run of each size. Times are taken in
// the page from the input event (key, click) to a timer queued in the first frame after the
// awaited change, so they hold the layout and painting of that frame.
//
//   cmake --build build --target hushgrain-client
//   bash scripts/e2e.sh build bench/paste_window.mjs
//   (SIZES in MiB, comma-separated, default "1,10"; RUNS, default 5)
import { execFileSync, spawn } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { exec, finish, focusWindow, invoke, sleep, startApp, until, wd } from "../tests/e2e/lib.mjs";

const SIZES = (process.env.SIZES ?? "1,10").split(",").map(Number);
const RUNS = Number(process.env.RUNS ?? 5);
const BURST = 40;
const BURST_GAP_MS = 60;

const s = await startApp();
await wd("POST", `/session/${s}/window/rect`, { width: 1200, height: 850 });
await wd("POST", `/session/${s}/timeouts`, { script: 600000 });
await until("the paste screen", () => exec(s, "return !!document.querySelector('[data-screen=paste] #paste-input')"));

// The application's process id, from a tail id ("tail-PID-SECONDS"), and its web process.
const probe = (await invoke(s, "start_tail", { path: join(process.env.HG_E2E_WORK, "none") })).ok;
await invoke(s, "stop_tail", { id: probe });
const appPid = Number(probe.split("-")[1]);
const webPids = execFileSync("ps", ["-o", "pid=,comm=", "--ppid", String(appPid)], { encoding: "utf8" })
  .split("\n").filter((l) => l.includes("WebKitWebProces")).map((l) => Number(l.trim().split(/\s+/)[0]));
const webRssMB = () =>
  webPids.reduce((a, pid) => a + Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]), 0) / 1024;

// The application's visible window (GTK also makes a hidden 10x10 one with the same title).
const tree = execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" });
const win = [...tree.matchAll(/^\s+(0x[0-9a-f]+) "hushgrain-client": \("hushgrain-client".*?(\d+)x(\d+)\+/gm)]
  .map((m) => ({ id: m[1], area: +m[2] * +m[3] }))
  .sort((a, b) => b.area - a.area)[0];
const xdo = async (...args) => {
  await focusWindow(win.id);
  execFileSync("xdotool", args.map(String));
};

// Log lines in the style of the benchmark corpus, with an address or a key now and then.
function corpus(bytes) {
  const words = ["alpine", "harbor", "meadow", "copper", "lantern", "orchard", "willow", "granite",
    "compass", "ember", "glacier", "thistle", "falcon", "quartz", "saffron", "tundra"];
  let seed = 7;
  const rnd = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return (seed >>> 8) % n; };
  const lines = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    let line = `INFO [worker-${rnd(8)}] ` + Array.from({ length: 8 + rnd(8) }, () => words[rnd(16)]).join(" ");
    if (i % 300 === 299) line += ` user ${words[rnd(16)]}.${words[rnd(16)]}@example.com`;
    lines.push(line);
    size += line.length + 1;
  }
  return lines.join("\n") + "\n";
}

// In the page: a frame loop that keeps the longest gap between frames, and waits that start at
// an input event (or at once) and end in the first frame where their condition holds.
await exec(s, `
  const raf = window.requestAnimationFrame.bind(window);
  const b = (window.__bench = { last: 0, maxGap: 0, inputs: 0, waits: [] });
  document.addEventListener("input", () => b.inputs++, true);
  const tick = () => {
    const now = performance.now();
    if (b.last) b.maxGap = Math.max(b.maxGap, now - b.last);
    b.last = now;
    for (const w of b.waits.slice()) {
      if (w.t0 === null || w.done || !w.cond()) continue;
      w.done = true;
      b.waits.splice(b.waits.indexOf(w), 1);
      setTimeout(() => { w.result = { ms: performance.now() - w.t0, at: Date.now() }; }, 0);
    }
    raf(tick);
  };
  raf(tick);
  window.__arm = (startOn, cond) => {
    const w = { t0: null, done: false, result: null, cond };
    if (startOn === null) w.t0 = performance.now();
    else window.addEventListener(startOn, () => { if (w.t0 === null) w.t0 = performance.now(); }, { capture: true, once: true });
    b.waits.push(w);
    return w;
  };`);

const COND = {
  shown: `() => { const b = [...document.querySelectorAll("button")].find((x) => x.textContent === "Process"); return b && !b.disabled; }`,
  typed: `(n) => () => window.__bench.inputs >= n`,
  counted: `() => [...document.querySelectorAll("p")].some((p) => p.textContent.startsWith("Redactions: total "))`,
  diff: `() => document.querySelectorAll("table tbody tr").length > 0`,
  box: `() => !!document.getElementById("paste-output")`,
};
// Arms a wait in the page, does `act`, and returns the wait's time in ms (and its wall clock).
async function timed(startOn, cond, act, timeoutMs = 300000) {
  await exec(s, `window.__w = window.__arm(${startOn ? JSON.stringify(startOn) : "null"}, ${cond});`);
  await act();
  return until("the measured step", () => exec(s, "return window.__w.result"), timeoutMs);
}
const click = async (label) => {
  const el = await wd("POST", `/session/${s}/element`, { using: "xpath", value: `//button[normalize-space()='${label}']` });
  await wd("POST", `/session/${s}/element/${Object.values(el)[0]}/click`, {});
};
const frames = () => exec(s, "return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 200))))");

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const summary = [];
for (const mib of SIZES) {
  const text = corpus(mib << 20);
  const file = join(process.env.HG_E2E_WORK, `paste-${mib}.txt`);
  writeFileSync(file, text);
  const rows = [];
  for (let run = 1; run <= RUNS; run++) {
    await click("Clear");
    await frames();
    // The X clipboard holds the text, served by xclip until another program takes it.
    const xclip = spawn("xclip", ["-selection", "clipboard", "-i", file], { stdio: "ignore" });
    await sleep(300);
    const box = await wd("POST", `/session/${s}/element`, { using: "css selector", value: "#paste-input" });
    await wd("POST", `/session/${s}/element/${Object.values(box)[0]}/click`, {});
    await exec(s, "window.__bench.maxGap = 0");
    const paste = await timed("keydown", COND.shown, () => xdo("key", "ctrl+v"));
    await frames();
    const inputs0 = await exec(s, "return window.__bench.inputs");
    const key = await timed("keydown", `(${COND.typed})(${inputs0 + 1})`, () => xdo("key", "x"));
    await frames();
    // The burst. xdotool spends its delay half after a key's press and half after its release,
    // so twice the gap paces the presses one gap apart; the last key leaves it a gap before it ends.
    const inputs1 = await exec(s, "return window.__bench.inputs");
    await exec(s, `window.__burst = window.__arm(null, (${COND.typed})(${inputs1 + BURST}));
      window.__late = null; window.__lateAt = 0;`);
    const typedAt = Date.now();
    await xdo("type", "--delay", 2 * BURST_GAP_MS, "q".repeat(BURST));
    const lastKeyAt = Date.now() - BURST_GAP_MS;
    const shownBy100 = await exec(s, `return new Promise((r) => setTimeout(() => r(window.__bench.inputs - ${inputs1}), Math.max(0, ${lastKeyAt + 100} - Date.now())))`);
    const burst = await until("the burst", () => exec(s, "return window.__burst.result"), 300000);
    const burstLag = burst.at - lastKeyAt;
    await frames();
    const processed = await timed("click", COND.counted, () => click("Process"));
    await frames();
    const diff = await timed("click", COND.diff, () => click("Diff view"));
    await frames();
    const hide = await timed("click", COND.box, () => click("Hide diff"));
    await frames();
    const gap = await exec(s, "return window.__bench.maxGap");
    xclip.kill();
    const row = { paste: paste.ms, key: key.ms, process: processed.ms, diff: diff.ms, hide: hide.ms, gap, burstLag, shownBy100, burstSpanMs: lastKeyAt - typedAt };
    rows.push(row);
    console.log(`${mib} MiB run ${run}: ` + Object.entries(row).map(([k, v]) => `${k} ${Math.round(v)}`).join(", "));
  }
  const rss = webRssMB();
  const med = Object.fromEntries(Object.keys(rows[0]).map((k) => [k, median(rows.map((r) => r[k]))]));
  summary.push({ mib, ...med, webRssMB: rss });
  console.log(`${mib} MiB median: ` + Object.entries(med).map(([k, v]) => `${k} ${Math.round(v)}`).join(", ") + `; web process ${Math.round(rss)} MB`);
}
console.log(JSON.stringify(summary));
await finish(s);
