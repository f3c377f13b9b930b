// The Streams screen following a real log file through the native tail.
import { strict as assert } from "node:assert";
import { execFileSync } from "node:child_process";
import { appendFileSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import {
  check, exec, finish, invoke, readPositions, screenshot, settled, sleep, startApp, until, wd,
} from "./lib.mjs";

const s = await startApp();

async function find(xpath) {
  const el = await wd("POST", `/session/${s}/element`, { using: "xpath", value: xpath });
  return Object.values(el)[0];
}
const click = async (xpath) => wd("POST", `/session/${s}/element/${await find(xpath)}/click`, {});
const button = (name) => `//button[normalize-space()='${name}']`;
const hasButton = async (name) =>
  exec(s, `return [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === arguments[0])`, [name]);
const boxText = () => exec(s, `return document.querySelector('[aria-label="Redacted stream"]').textContent`);
const counts = () => exec(s, `return [...document.querySelectorAll("span")].find((e) => e.textContent.startsWith("Lines: ")).textContent`);
const isDark = () => exec(s, "return document.documentElement.classList.contains('dark')");

const log = join(process.env.HG_E2E_WORK, "streams.log");
writeFileSync(log, "existing line me@x.org\n");

await check("the Streams tab shows the screen", async () => {
  await until("the tabs", () => exec(s, "return !!document.querySelector('[role=tab]')"));
  await click("//button[@role='tab' and normalize-space()='Streams']");
  await until("the screen", () => exec(s, `return !!document.querySelector('[data-screen="streams"]')`));
  assert.equal(await counts(), "Lines: 0 \u2022 Redactions: 0");
  assert.equal(await exec(s, `return document.querySelector("${"input[aria-label='File path']"}").placeholder`),
    "Enter file path to tail (e.g., /var/log/system.log)");
});

await check("Start follows the file and shows new lines redacted", async () => {
  const input = await find("//input[@aria-label='File path']");
  await wd("POST", `/session/${s}/element/${input}/value`, { text: `  ${log} ` });
  await click(button("Start"));
  await until("running", () => hasButton("Stop"));
  await until("the worker at the file's end", () => readPositions(log).includes(statSync(log).size));
  appendFileSync(log, "login: me@x.org\n");
  appendFileSync(log, "api_key=abcd1234efgh5678\n");
  await until("two lines", async () => (await counts()) === "Lines: 2 \u2022 Redactions: 0");
  const text = await boxText();
  assert.match(text, /^login: <EMAIL>\napi_key=<SECRET>\n$/);
  assert.ok(!text.includes("me@x.org") && !text.includes("existing"), text);
  assert.ok(!text.includes("abcd1234efgh5678"), text);
});

await check("lines written while paused never show", async () => {
  const before = await boxText();
  // Our own listener, beside the page's, sees the line reach the page.
  await exec(s, `window.__lines = [];
    const ipc = window.__HUSHGRAIN_IPC__, orig = ipc.dispatch.bind(ipc);
    ipc.dispatch = (h, m) => (h === 4344 ? window.__lines.push(m.payload.line) : orig(h, m));`);
  const r = await invoke(s, "plugin:event|listen", { event: "stream:line", target: { kind: "Any" }, handler: 4344 });
  assert.equal(typeof r.ok, "number");
  await click(button("Pause"));
  await until("Resume", () => hasButton("Resume"));
  appendFileSync(log, "while paused\n");
  await until("the line at the page", async () => (await exec(s, "return window.__lines")).includes("while paused\n"));
  await click(button("Resume"));
  appendFileSync(log, "after resume\n");
  await until("the next line", async () => (await boxText()) === `${before}after resume\n`);
  // The box takes its lines at once, the count at the page's next render.
  await until("three lines counted", async () => (await counts()) === "Lines: 3 \u2022 Redactions: 0");
});

// Every block of the box that is in view has its text rendered.
const inViewRendered = () =>
  exec(s, `const box = document.querySelector('[aria-label="Redacted stream"]');
    const view = box.getBoundingClientRect();
    const blocks = [...box.querySelectorAll(":scope > div > div")];
    const seen = blocks.filter((b) => {
      const r = b.getBoundingClientRect();
      return r.bottom > view.top && r.top < view.bottom;
    });
    return seen.length > 0 && seen.every((b) => !b.firstElementChild.hidden);`);
const frames = () => exec(s, "return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))");

await check("a long text shows wherever the box is scrolled to, and when the box grows", async () => {
  let chunk = "";
  for (let i = 0; i < 3000; i++) chunk += `line ${i} of a long burst, long enough to wrap in the box at its width\n`;
  appendFileSync(log, chunk);
  await until("3003 lines", async () => (await counts()) === "Lines: 3003 \u2022 Redactions: 0");
  await frames();
  assert.ok(await inViewRendered(), "at the end");
  // A selection near the end stays as it is while its lines are folded away and back.
  const selected = await exec(s, `const box = document.querySelector('[aria-label="Redacted stream"]');
    const node = [...box.querySelectorAll(":scope > div > div > div")].at(-2).firstChild;
    const r = document.createRange(); r.setStart(node, 5); r.setEnd(node, 60);
    getSelection().removeAllRanges(); getSelection().addRange(r); return r.toString();`);
  const selection = () => exec(s, "return getSelection().rangeCount ? getSelection().getRangeAt(0).toString() : null");
  for (const at of [0, 0.5, 0.25]) {
    await exec(s, `const b = document.querySelector('[aria-label="Redacted stream"]'); b.scrollTop = b.scrollHeight * arguments[0];`, [at]);
    await frames();
    assert.ok(await inViewRendered(), `scrolled to ${at}`);
  }
  assert.equal(await selection(), selected);
  await exec(s, `document.querySelector('[aria-label="Redacted stream"]').style.height = "90vh"`);
  await frames();
  assert.ok(await inViewRendered(), "grown");
  await exec(s, `const b = document.querySelector('[aria-label="Redacted stream"]'); b.style.height = ""; b.scrollTop = b.scrollHeight;`);
  await frames();
});

// What the X clipboard holds, where xclip is installed to read it.
function clipboard() {
  try {
    return execFileSync("xclip", ["-selection", "clipboard", "-o"], { encoding: "utf8", timeout: 5000 });
  } catch {
    console.log("     (the clipboard is not read back: no xclip)");
    return null;
  }
}

await check("Copy puts the text on the clipboard", async () => {
  await click(button("Copy"));
  await until("the toast", () =>
    exec(s, `return [...document.querySelectorAll("[data-sonner-toast]")].map((t) => t.textContent).join("|")`),
  ).then((t) => assert.match(t, /Copied to clipboard/));
  const held = clipboard();
  if (held !== null) assert.equal(held, await boxText());
});

await check("select-all and copy in the box take the box's text only", async () => {
  // Something else on the clipboard first, so the copy below has to replace it.
  try {
    execFileSync("xclip", ["-selection", "clipboard", "-i"], { input: "placeholder", timeout: 5000, stdio: ["pipe", "ignore", "ignore"] });
  } catch {
    // No xclip: the clipboard is not read back either.
  }
  await click("//*[@aria-label='Redacted stream']");
  const ctrl = "\uE009";
  await wd("POST", `/session/${s}/actions`, {
    actions: [{
      type: "key", id: "keys",
      actions: [{ type: "keyDown", value: ctrl }, { type: "keyDown", value: "a" }, { type: "keyUp", value: "a" },
        { type: "keyDown", value: "c" }, { type: "keyUp", value: "c" }, { type: "keyUp", value: ctrl }],
    }],
  });
  await wd("DELETE", `/session/${s}/actions`);
  // The selection spans the box's whole text, folded blocks included.
  assert.equal(await exec(s, "return getSelection().getRangeAt(0).toString()"), await boxText());
  const held = clipboard();
  if (held !== null) assert.equal(held, await boxText());
});

await exec(s, "getSelection().removeAllRanges(); document.activeElement.blur()");
for (const theme of ["light", "dark"]) {
  if ((await isDark()) !== (theme === "dark")) {
    await exec(s, "document.querySelector('button[role=switch]').click()");
    await until("theme", async () => (await isDark()) === (theme === "dark"));
  }
  await settled(s);
  await screenshot(s, `streams-${theme}.png`);
}

await check("Stop ends the tail: later lines are not shown", async () => {
  const before = await boxText();
  await click(button("Stop"));
  await until("stopped", () => hasButton("Start"));
  appendFileSync(log, "after stop\n");
  // The worker has closed the file: nothing more can come from it.
  await until("the file closed", () => readPositions(log).length === 0);
  assert.equal(await boxText(), before);
});

await check("leaving the screen stops its tail", async () => {
  // Our own listener, beside the page's, sees the tail end.
  await exec(s, `window.__ended = [];
    const ipc = window.__HUSHGRAIN_IPC__, orig = ipc.dispatch.bind(ipc);
    ipc.dispatch = (h, m) => (h === 4343 ? window.__ended.push(m.payload.id) : orig(h, m));`);
  const r = await invoke(s, "plugin:event|listen", { event: "stream:ended", target: { kind: "Any" }, handler: 4343 });
  assert.equal(typeof r.ok, "number");
  await click(button("Start"));
  await until("running again", () => hasButton("Stop"));
  // Tail ids count within a second (of the clock): this tail's id gets a second of its own.
  const second = Math.floor(Date.now() / 1000);
  await until("the next second", async () => Math.floor(Date.now() / 1000) > second);
  await click("//button[@role='tab' and normalize-space()='Rules']");
  await until("the tail's end", async () => (await exec(s, "return window.__ended")).length === 1);
});

// Fast and endless sources. Each check below follows its own source and hooks its own
// listeners beside the page's.
const webPids = (appPid) =>
  execFileSync("ps", ["-o", "pid=,comm=", "--ppid", String(appPid)], { encoding: "utf8" })
    .split("\n").filter((l) => l.includes("WebKitWebProces")).map((l) => Number(l.trim().split(/\s+/)[0]));
const rssMiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]) / 1024;
// Events of the handler ids given, as [event, tail id] pairs, in the order they reached the page.
async function hookEvents(lineHandler, endedHandler) {
  await exec(s, `window.__fast = [];
    const mine = [arguments[0], arguments[1]];
    const ipc = window.__HUSHGRAIN_IPC__, orig = ipc.dispatch.bind(ipc);
    ipc.dispatch = (h, m) => (mine.includes(h) ? window.__fast.push([m.event, m.payload.id]) : orig(h, m));`,
  [lineHandler, endedHandler]);
  for (const [event, handler] of [["stream:line", lineHandler], ["stream:ended", endedHandler]]) {
    const r = await invoke(s, "plugin:event|listen", { event, target: { kind: "Any" }, handler });
    assert.equal(typeof r.ok, "number");
  }
}
const fastEvents = () => exec(s, "return window.__fast");
const ended = async (id) => (await fastEvents()).filter(([e, i]) => e === "stream:ended" && i === id).length;
const startOn = async (file) => {
  if (await hasButton("Stop")) await click(button("Stop"));
  await until("stopped", () => hasButton("Start"));
  const input = await find("//input[@aria-label='File path']");
  await wd("POST", `/session/${s}/element/${input}/clear`, {});
  await wd("POST", `/session/${s}/element/${input}/value`, { text: file });
  await click(button("Start"));
  await until("running", () => hasButton("Stop"));
};

await check("a writer at 10,000 lines/s: every line is shown, in order", async () => {
  await click("//button[@role='tab' and normalize-space()='Streams']");
  await until("the screen", () => exec(s, `return !!document.querySelector('[data-screen="streams"]')`));
  const fast = join(process.env.HG_E2E_WORK, "fast.log");
  writeFileSync(fast, "");
  await startOn(fast);
  await until("the worker at the file's end", () => readPositions(fast).includes(0));
  const total = 30000;
  // Numbered in letters: a run of digits could be taken for a phone number and redacted.
  const letters = (n) => [...Array(4)].map((_, i) => String.fromCharCode(97 + (Math.floor(n / 26 ** (3 - i)) % 26))).join("");
  const line = (n) => `fast line ${letters(n)} of a quick writer, about a hundred bytes long, written at ten thousand a second\n`;
  let expected = "";
  const t0 = performance.now();
  for (let written = 0; written < total;) {
    const due = Math.min(total, Math.floor(((performance.now() - t0) / 1000) * 10000));
    let chunk = "";
    for (; written < due; written++) chunk += line(written);
    if (chunk) appendFileSync(fast, chunk);
    expected += chunk;
    await sleep(10);  // the writer's pace is the point
  }
  await until("every line shown", async () => (await counts()) === `Lines: ${total} \u2022 Redactions: 0`, 120000);
  const shown = await boxText();
  const at = [...shown].findIndex((c, i) => c !== expected[i]);
  assert.ok(shown === expected, `the box differs from the lines written at ${at}: ${JSON.stringify(shown.slice(at - 40, at + 40))}`);
  await click(button("Stop"));
  await until("stopped", () => hasButton("Start"));
});

await check("/dev/zero: Stop is answered, the tail ends and memory stays bounded", async () => {
  await hookEvents(4351, 4352);
  const probe = (await invoke(s, "start_tail", { path: join(process.env.HG_E2E_WORK, "none") })).ok;
  await invoke(s, "stop_tail", { id: probe });
  const appPid = Number(probe.split("-")[1]);
  const web = webPids(appPid);
  assert.ok(web.length > 0, "the web process");
  const before = { app: rssMiB(appPid), web: web.reduce((a, p) => a + rssMiB(p), 0) };
  await startOn("/dev/zero");
  // Lines of the held-line bound (1 MiB of zero bytes each) keep coming as fast as the page
  // takes them.
  await until("twenty lines", async () => Number(/Lines: (\d+)/.exec(await counts())[1]) >= 20, 120000);
  const id = (await fastEvents()).find(([e]) => e === "stream:line")[1];
  await click(button("Stop"));
  await until("stop answered", () => hasButton("Start"), 60000);
  await until("stream:ended", async () => (await ended(id)) === 1, 60000);
  const after = { app: rssMiB(appPid), web: web.reduce((a, p) => a + rssMiB(p), 0) };
  console.log(`     memory growth: application ${(after.app - before.app).toFixed(0)} MiB, web process ${(after.web - before.web).toFixed(0)} MiB`);
  assert.ok(after.app - before.app < 256, `application grew ${after.app - before.app} MiB`);
  assert.ok(after.web - before.web < 768, `web process grew ${after.web - before.web} MiB`);
  // The page lets go of the text at the next Start.
  await startOn(join(process.env.HG_E2E_WORK, "none"));
  await click(button("Stop"));
  await until("stopped", () => hasButton("Start"));
});

await check("a FIFO with no writer: stop_tail is answered and the tail ends", async () => {
  const fifo = join(process.env.HG_E2E_WORK, "pipe");
  execFileSync("mkfifo", [fifo]);
  const id = (await invoke(s, "start_tail", { path: fifo })).ok;
  assert.equal(typeof id, "string");
  await until("the worker has the pipe open", () => readPositions(fifo).length === 1);
  assert.deepEqual(await invoke(s, "stop_tail", { id }), { ok: true, keys: null });
  await until("stream:ended", async () => (await ended(id)) === 1);
  await until("the pipe closed", () => readPositions(fifo).length === 0);
});

await finish(s);
