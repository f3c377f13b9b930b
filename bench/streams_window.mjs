// Throughput of the Streams screen in the real window: a writer appends RATE lines per second
// to a followed log file until TOTAL lines are written. Every second it prints the lines the
// screen shows, the lines that reached the page, the page's animation frames, the round trip of
// a script in the page (how long the page's thread is busy) and the memory of the processes;
// at the end, how long after the last write the last line showed, the script round trips
// (sampled every 100 ms) and the longest gap between two frames.
//
// MODE=zero follows /dev/zero instead for SECONDS seconds, then stops the tail from the page and
// prints how long stop_tail took to answer, how long "stream:ended" took to arrive, and how far
// the application and the web process grew.
//
//   cmake --build build --target hushgrain-client
//   bash scripts/e2e.sh build bench/streams_window.mjs
//   (RATE, SECONDS, TOTAL, MODE from the environment; defaults 10000, 10, RATE * SECONDS, lines)
import { execFileSync } from "node:child_process";
import { appendFileSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { exec, finish, invoke, screenshot, sleep, startApp, until, wd } from "../tests/e2e/lib.mjs";

const RATE = Number(process.env.RATE ?? 10000);
const SECONDS = Number(process.env.SECONDS ?? 10);
const TOTAL = Number(process.env.TOTAL ?? RATE * SECONDS);
const ZERO = process.env.MODE === "zero";
// PAUSED=1 presses Pause first: the events still arrive, the screen shows none of them.
const PAUSED = process.env.PAUSED === "1";

const s = await startApp();
const log = join(process.env.HG_E2E_WORK, "fast.log");
writeFileSync(log, "");

// The application's process id, from a tail id ("tail-PID-SECONDS").
const probe = (await invoke(s, "start_tail", { path: join(process.env.HG_E2E_WORK, "none") })).ok;
await invoke(s, "stop_tail", { id: probe });
const appPid = Number(probe.split("-")[1]);

const webPids = execFileSync("ps", ["-o", "pid=,comm=", "--ppid", String(appPid)], { encoding: "utf8" })
  .split("\n").filter((l) => l.includes("WebKitWebProces")).map((l) => Number(l.trim().split(/\s+/)[0]));

// Resident memory (KiB) and CPU time used so far (seconds) of a process, from /proc.
function usage(pid) {
  const rss = Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]);
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return { rss, cpu: (Number(fields[11]) + Number(fields[12])) / 100 };
}
function rssKiB() {
  const web = webPids.map(usage);
  const app = usage(appPid);
  return { web: web.reduce((a, u) => a + u.rss, 0), webCpu: web.reduce((a, u) => a + u.cpu, 0), app: app.rss, appCpu: app.cpu };
}

async function find(xpath) {
  const el = await wd("POST", `/session/${s}/element`, { using: "xpath", value: xpath });
  return Object.values(el)[0];
}
const click = async (xpath) => wd("POST", `/session/${s}/element/${await find(xpath)}/click`, {});

await until("the tabs", () => exec(s, "return !!document.querySelector('[role=tab]')"));
await click("//button[@role='tab' and normalize-space()='Streams']");
await until("the screen", () => exec(s, `return !!document.querySelector('[data-screen="streams"]')`));
const input = await find("//input[@aria-label='File path']");
await wd("POST", `/session/${s}/element/${input}/value`, { text: ZERO ? "/dev/zero" : log });

// Counters in the page: events that arrived and animation frames painted.
// Also the time spent in the event handlers and in the screen's frame callbacks.
// The wall-clock time at which the screen first counted TOTAL lines shown, the longest gap between
// frames, the tail's id and when its "stream:ended" arrived.
await exec(s, `window.__arrived = 0; window.__frames = 0; window.__eventMs = 0; window.__frameMs = 0;
  window.__shownAt = 0; window.__maxGap = 0; window.__tail = null; window.__endedAt = 0;
  const ipc = window.__HUSHGRAIN_IPC__, orig = ipc.dispatch.bind(ipc);
  ipc.dispatch = (h, m) => { const t = performance.now();
    if (m && m.event === "stream:line") { window.__arrived++; window.__tail = m.payload.id; }
    if (m && m.event === "stream:ended" && m.payload.id === window.__tail && !window.__endedAt) window.__endedAt = Date.now();
    orig(h, m); window.__eventMs += performance.now() - t; };
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (cb) => raf((ts) => { const t = performance.now(); cb(ts); window.__frameMs += performance.now() - t; });
  const counter = [...document.querySelectorAll("span")].find((e) => e.textContent.startsWith("Lines: "));
  let last = performance.now();
  const tick = () => { window.__frames++; const now = performance.now();
    window.__maxGap = Math.max(window.__maxGap, now - last); last = now;
    raf(tick); };
  raf(tick);
  const total = arguments[0];
  new MutationObserver(() => {
    if (!window.__shownAt && counter.textContent.startsWith("Lines: " + total + " ")) window.__shownAt = Date.now();
  }).observe(counter, { childList: true, characterData: true, subtree: true });`, [TOTAL]);
const before = rssKiB();
await click("//button[normalize-space()='Start']");
await until("running", () => exec(s, `return [...document.querySelectorAll("button")].some((b) => b.textContent === "Stop")`));
if (PAUSED) await click("//button[normalize-space()='Pause']");
await sleep(500);

// WebKitWebDriver now and then fails to read a script's result back: such a sample is taken again.
const sample = async () => {
  for (let tries = 1; ; tries++) {
    try {
      return await sampleOnce();
    } catch (e) {
      if (tries === 3) throw e;
    }
  }
};
const sampleOnce = async () => {
  const t0 = performance.now();
  const page = await exec(s, `return [window.__arrived, window.__frames, window.__eventMs, window.__frameMs,
    Number(/Lines: (\\d+)/.exec([...document.querySelectorAll("span")].find((e) => e.textContent.startsWith("Lines: ")).textContent)[1])]`);
  return { rtt: performance.now() - t0, arrived: page[0], frames: page[1], eventMs: page[2], frameMs: page[3], shown: page[4] };
};

// A line of about 100 bytes, with an address and a key for the rules to replace.
const line = (n) =>
  `2026-12-16T10:00:00.${String(n % 1000).padStart(3, "0")}Z INFO req=${String(n).padStart(7, "0")} from: me@x.org token=sk_live_${String(n).padStart(8, "0")} ok\n`;

let written = 0;
let lastWriteAt = 0;
const start = performance.now();
const writer = ZERO ? null : setInterval(() => {
  const due = Math.min(TOTAL, Math.floor(((performance.now() - start) / 1000) * RATE));
  if (due <= written) return;
  let chunk = "";
  for (let n = written; n < due; n++) chunk += line(n);
  appendFileSync(log, chunk);
  written = due;
  if (written >= TOTAL) {
    lastWriteAt = Date.now();
    clearInterval(writer);
  }
}, 10);

// Script round trips every 100 ms, beside the per-second samples.
const rttSamples = [];
let sampling = true;
const sampler = (async () => {
  while (sampling) {
    const t0 = performance.now();
    try {
      await exec(s, "return 1");
      rttSamples.push(performance.now() - t0);
    } catch {
      // as in sample(): an unread result is not a figure
    }
    await sleep(Math.max(0, 100 - (performance.now() - t0)));
  }
})();
const pct = (values, p) => {
  const v = [...values].sort((a, b) => a - b);
  return v[Math.min(v.length - 1, Math.floor((p / 100) * v.length))];
};

const cpu0 = rssKiB();
console.log("sec  written  arrived    shown  frames/s  script-ms  web-RSS-MB  app-RSS-MB  web-CPU-s  app-CPU-s");
let prev = await sample();
let prevAt = performance.now();
const rows = [];
for (let sec = 1; ; sec++) {
  await sleep(Math.max(0, prevAt + 1000 - performance.now()));
  const cur = await sample();
  const now = performance.now();
  const mem = rssKiB();
  const fps = ((cur.frames - prev.frames) * 1000) / (now - prevAt);
  rows.push({ sec, written, ...cur, fps, mem });
  console.log(
    `${String(sec).padStart(3)} ${String(written).padStart(8)} ${String(cur.arrived).padStart(8)} ${String(cur.shown).padStart(8)}` +
      ` ${fps.toFixed(1).padStart(9)} ${cur.rtt.toFixed(0).padStart(10)}` +
      ` ${(mem.web / 1024).toFixed(0).padStart(11)} ${(mem.app / 1024).toFixed(0).padStart(11)}` +
      ` ${(mem.webCpu - cpu0.webCpu).toFixed(1).padStart(10)} ${(mem.appCpu - cpu0.appCpu).toFixed(1).padStart(10)}`,
  );
  prev = cur;
  prevAt = now;
  if (ZERO ? sec >= SECONDS : written >= TOTAL && (PAUSED ? cur.arrived >= TOTAL : cur.shown >= TOTAL)) break;
  if (sec > 900) break;
}
sampling = false;
await sampler;
const rttText = (values) =>
  `p50 ${pct(values, 50).toFixed(0)} ms, p95 ${pct(values, 95).toFixed(0)} ms, max ${Math.max(...values).toFixed(0)} ms (${values.length} samples)`;
if (ZERO) {
  const base = before;
  const peakApp = Math.max(...rows.map((r) => r.mem.app));
  const peakWeb = Math.max(...rows.map((r) => r.mem.web));
  const page = await wd("POST", `/session/${s}/execute/async`, {
    script: `const done = arguments[0]; const id = window.__tail; const t0 = Date.now();
      window.webkit.messageHandlers.hushgrain.postMessage(JSON.stringify({cmd: "stop_tail", args: {id}}))
        .then((r) => done({ id, answer: r, at: t0, answeredMs: Date.now() - t0 }));`,
    args: [],
  });
  const endedAt = await until("stream:ended", () => exec(s, "return window.__endedAt"), 60000);
  const mem = rssKiB();
  console.log(`/dev/zero for ${SECONDS} s: ${rows.at(-1).arrived} lines reached the page; stop_tail answered ${page.answer} in ${page.answeredMs} ms, "stream:ended" ${endedAt - page.at} ms after the call`);
  console.log(`growth from before the start: application ${((peakApp - base.app) / 1024).toFixed(0)} MiB at its peak (${((mem.app - base.app) / 1024).toFixed(0)} MiB after the stop), web process ${((peakWeb - base.web) / 1024).toFixed(0)} MiB at its peak (${((mem.web - base.web) / 1024).toFixed(0)} MiB after the stop); before the start: application ${(base.app / 1024).toFixed(0)} MiB, web process ${(base.web / 1024).toFixed(0)} MiB`);
  console.log(`script round trip while streaming: ${rttText(rttSamples)}; longest gap between frames ${(await exec(s, "return window.__maxGap")).toFixed(0)} ms`);
  await finish(s);
}
const shownAt = await exec(s, "return window.__shownAt");
if (!PAUSED) console.log(`last line shown ${shownAt - lastWriteAt} ms after the last write`);
console.log(`script round trip while streaming: ${rttText(rttSamples)}; longest gap between frames ${(await exec(s, "return window.__maxGap")).toFixed(0)} ms`);

const firstMinute = rows.filter((r) => r.sec <= SECONDS);
const shownRate = firstMinute.at(-1).shown / firstMinute.at(-1).sec;
const fpsValues = firstMinute.map((r) => r.fps);
const rtts = firstMinute.map((r) => r.rtt).sort((a, b) => a - b);
console.log(`first ${SECONDS} s: ${Math.round(shownRate)} lines/s shown on average; frames/s min ${Math.min(...fpsValues).toFixed(1)}, median ${fpsValues.sort((a, b) => a - b)[fpsValues.length >> 1].toFixed(1)}; script round trip median ${rtts[rtts.length >> 1].toFixed(0)} ms, max ${rtts.at(-1).toFixed(0)} ms`);
const last = rows.at(-1);
console.log(`page thread: ${(last.eventMs / last.arrived * 1000).toFixed(1)} µs a line in the event handlers, ${(last.frameMs / last.arrived * 1000).toFixed(1)} µs a line in the screen's frame updates`);
console.log(`CPU time: web process ${((last.mem.webCpu - cpu0.webCpu) / last.arrived * 1e6).toFixed(1)} µs a line, application ${((last.mem.appCpu - cpu0.appCpu) / last.arrived * 1e6).toFixed(1)} µs a line`);
const chars = await exec(s, `return document.querySelector('[aria-label="Redacted stream"]').textContent.length`);
console.log(`after ${last.shown} lines (${(chars / 1e6).toFixed(1)} M characters): web process ${(last.mem.web / 1024).toFixed(0)} MB, application ${(last.mem.app / 1024).toFixed(0)} MB`);
// Jumping into the middle of the text: the blocks there are laid out as they come into view.
for (const [name, at] of [["middle", 0.5], ["start", 0]]) {
  const t0 = performance.now();
  await exec(s, `const b = document.querySelector('[aria-label="Redacted stream"]'); b.scrollTop = b.scrollHeight * arguments[0];`, [at]);
  await exec(s, "return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))");
  console.log(`scrolled to the ${name} and painted in ${(performance.now() - t0).toFixed(0)} ms`);
  await screenshot(s, `streams-bench-${name}.png`);
}
await finish(s);
