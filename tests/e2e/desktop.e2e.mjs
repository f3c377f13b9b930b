// What the desktop shell adds to the page's web features in the real window: the system
// clipboard, downloads through the native save dialog (or the test folder), files dropped from
// another application, the window never leaving the page, and a 10 MB redaction through the
// bridge.
import { strict as assert } from "node:assert";
import { execFileSync, spawn } from "node:child_process";
import {
  chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync,
} from "node:fs";
import { join } from "node:path";

import { binary, check, exec, finish, invoke, screenshot, sleep, until, wd } from "./lib.mjs";

const work = process.env.HG_E2E_WORK;
const downloads = join(work, "downloads");
mkdirSync(downloads);

// The test build sends downloads to HG_DOWNLOAD_DIR; the driver starts the binary as given, so
// a wrapper sets it.
const withFolder = join(work, "app-with-download-folder.sh");
writeFileSync(withFolder, `#!/bin/sh\nHG_DOWNLOAD_DIR='${downloads}' exec '${binary}' "$@"\n`);
chmodSync(withFolder, 0o755);

async function session(app) {
  const value = await wd("POST", "/session", {
    capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: app, args: ["--automation"] } } },
  });
  const s = value.sessionId;
  await until("the page", async () => (await exec(s, "return document.readyState")) === "complete");
  return s;
}

async function click(s, css) {
  const el = await wd("POST", `/session/${s}/element`, { using: "css selector", value: css });
  await wd("POST", `/session/${s}/element/${Object.values(el)[0]}/click`, {});
}

// The system clipboard as another program sees it; null when it offers no text.
function systemClipboard() {
  try {
    return execFileSync("xclip", ["-o", "-selection", "clipboard"], { encoding: "utf8", timeout: 5000, stdio: "pipe" });
  } catch {
    return null;
  }
}

// The application's visible top-level windows by title (null: those without one, such as
// GTK's question dialogs).
function windowsTitled(title) {
  const tree = execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" });
  return [...tree.matchAll(/^\s+(0x[0-9a-f]+) (?:"([^"]*)"|\(has no name\)): \("hushgrain-client".*?(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/gm)]
    .filter((m) => (m[2] ?? null) === title && +m[3] > 10)
    .map((m) => ({ id: m[1], w: +m[3], h: +m[4], x: +m[5], y: +m[6] }));
}

// Types keys into a native window (no window manager here: focus it first).
function keysTo(win, ...keys) {
  execFileSync("xdotool", ["windowfocus", "--sync", win.id]);
  execFileSync("xdotool", ["key", "--delay", "80", ...keys]);
}

// The page's CSS pixel (x, y) on the screen: the web view fills the window below the menu bar.
async function screenPoint(s, x, y) {
  const [win] = windowsTitled("hushgrain-client");
  const inner = await exec(s, "return window.innerHeight");
  return [win.x + Math.round(x), win.y + win.h - inner + Math.round(y)];
}

// A small GTK program offering one file as a text/uri-list drag, as a file manager does.
const dragSource = join(work, "drag_source");
execFileSync("sh", ["-c", `cc -o '${dragSource}' tests/e2e/drag_source.c $(pkg-config --cflags --libs gtk+-3.0)`]);

// Drags `file` from the drag source (placed right of the window) to the screen point `to`,
// with real pointer events, and waits until the drag has ended.
async function dragFile(file, [tx, ty]) {
  const source = spawn(dragSource, [file, "900", "100"], { stdio: ["ignore", "pipe", "inherit"] });
  let out = "";
  source.stdout.on("data", (d) => (out += d));
  try {
    await until("the drag source", async () => out.includes("ready"));
    const xdo = (...a) => execFileSync("xdotool", a.map(String));
    const [fx, fy] = [960, 150];
    xdo("mousemove", fx, fy);
    await sleep(150);
    xdo("mousedown", 1);
    const steps = 30;
    for (let i = 1; i <= steps; i++) {
      xdo("mousemove", Math.round(fx + ((tx - fx) * i) / steps), Math.round(fy + ((ty - fy) * i) / steps));
      await sleep(40);
    }
    await sleep(300);
    xdo("mouseup", 1);
    await until("the end of the drag", async () => out.includes("drag-end"));
    return out.includes("drag-end OK");
  } finally {
    source.kill();
  }
}

// Until the page has its own controls for these, the checks use stand-ins that call the same
// web features the way the page does: a button writing the clipboard, one downloading a
// generated text file, and a drop zone reading the first dropped file as text.
async function installStandIns(s) {
  await exec(s, `
    const add = (id, label, left, onclick) => {
      const b = document.createElement("button");
      b.id = id; b.textContent = label; b.onclick = onclick;
      b.style = "position:fixed;z-index:99;top:90px;left:" + left + "px;padding:4px 8px;border:1px solid";
      document.body.appendChild(b);
    };
    window.__clip = { text: "", results: [] };
    add("t-copy", "copy", 20, () => navigator.clipboard.writeText(window.__clip.text)
      .then(() => window.__clip.results.push("ok"), (e) => window.__clip.results.push(e.name)));
    window.__save = "";
    add("t-save", "save", 90, () => {
      const url = URL.createObjectURL(new Blob([window.__save], { type: "text/plain" }));
      const a = document.createElement("a");
      a.href = url; a.download = "redacted.txt"; document.body.appendChild(a); a.click(); a.remove();
      URL.revokeObjectURL(url);
    });
    const zone = document.createElement("div");
    zone.id = "t-zone"; zone.textContent = "drop here";
    zone.style = "position:fixed;z-index:98;left:20px;top:140px;width:360px;height:300px;border:2px dashed;white-space:pre-wrap;overflow:hidden";
    window.__drops = [];
    zone.addEventListener("dragover", (e) => e.preventDefault());
    zone.addEventListener("drop", (e) => {
      e.preventDefault();
      const f = e.dataTransfer.files[0];
      window.__drops.push({ trusted: e.isTrusted, files: e.dataTransfer.files.length, name: f ? f.name : null });
      if (f) f.text().then((t) => { window.__dropped = { name: f.name, size: f.size, type: f.type, text: t }; zone.textContent = t.slice(0, 400); });
    });
    document.body.appendChild(zone);`);
}

let s = await session(withFolder);
await installStandIns(s);

await check("the page's clipboard writes reach the system clipboard; an empty write leaves an empty text", async () => {
  await exec(s, "window.__clip.text = arguments[0]", ["redacted <EMAIL> ünïcode"]);
  await click(s, "#t-copy");
  await until("the copied text", async () => systemClipboard() === "redacted <EMAIL> ünïcode");
  await exec(s, "window.__clip.text = ''");
  await click(s, "#t-copy");
  await until("an empty clipboard text", async () => systemClipboard() === "");
  assert.deepEqual(await exec(s, "return window.__clip.results"), ["ok", "ok"]);
});

await check("a download goes to the test folder under its suggested name, byte for byte", async () => {
  const text = "line 1 <EMAIL>\nünïcode ✓\n";
  await exec(s, "window.__save = arguments[0]", [text]);
  await click(s, "#t-save");
  const file = join(downloads, "redacted.txt");
  await until("redacted.txt", async () => existsSync(file) && readFileSync(file, "utf8") === text);
  assert.deepEqual(readdirSync(downloads), ["redacted.txt"]);  // no temporary file left behind
});

await check("a download never replaces an existing file unasked: a native message says why", async () => {
  const file = join(downloads, "redacted.txt");
  writeFileSync(file, "the user's own file");
  await exec(s, "window.__save = 'new'");
  await click(s, "#t-save");
  const [message] = await until("the failure message", async () => windowsTitled("Save failed").length && windowsTitled("Save failed"));
  await screenshot(s, "desktop-save-failed.png");
  assert.equal(readFileSync(file, "utf8"), "the user's own file");
  assert.deepEqual(readdirSync(downloads), ["redacted.txt"]);
  keysTo(message, "Return");
  await until("the message closed", async () => windowsTitled("Save failed").length === 0);
  rmSync(file);
});

await check("a file dropped from another application reaches the page's drop handler", async () => {
  // Not valid UTF-8, and a name that must survive the trip into the page intact.
  const file = join(work, `it's "quoted" é.log`);
  writeFileSync(file, Buffer.concat([Buffer.from("token=abc "), Buffer.from([0xff, 0xfe]), Buffer.from(" end\n")]));
  const rect = await exec(s, "const r = document.getElementById('t-zone').getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]");
  assert.ok(await dragFile(file, await screenPoint(s, ...rect)));
  const got = await until("the dropped file", () => exec(s, "return window.__dropped || null"));
  assert.deepEqual([got.name, got.size, got.text], [`it's "quoted" é.log`, 17, "token=abc \ufffd\ufffd end\n"]);
  // WebKit's own drop event carries no file; the shell's carries it.
  const drops = await exec(s, "return window.__drops");
  drops.sort((a, b) => a.files - b.files);
  assert.deepEqual(drops, [
    { trusted: true, files: 0, name: null },
    { trusted: false, files: 1, name: `it's "quoted" é.log` },
  ]);
  await screenshot(s, "desktop-dropped-light.png");
});

await check("a 10 MB file dropped on the page arrives whole", async () => {
  const file = join(work, "big.txt");
  const line = "INFO request served for the main page without trouble at all, cache warm\n";
  const big = line.repeat(Math.ceil((10 * 1024 * 1024) / line.length));
  writeFileSync(file, big);
  await exec(s, "window.__dropped = null");
  const rect = await exec(s, "const r = document.getElementById('t-zone').getBoundingClientRect(); return [r.x + 40, r.y + 40]");
  const started = Date.now();
  assert.ok(await dragFile(file, await screenPoint(s, ...rect)));
  const got = await until("the big file", () => exec(s, "const d = window.__dropped; return d && [d.size, d.text.length, d.text === arguments[0].repeat(d.text.length / arguments[0].length)]", [line]));
  console.log(`     10 MB drop delivered ${Date.now() - started} ms after the drag began`);
  assert.deepEqual(got, [big.length, big.length, true]);
});

await check("a file dropped where the page takes no drop leaves the page in place", async () => {
  await exec(s, "window.__dropped = null; window.__drops = []; document.getElementById('t-zone').remove()");
  const file = join(work, "elsewhere.txt");
  writeFileSync(file, "elsewhere\n");
  assert.ok(await dragFile(file, await screenPoint(s, 600, 300)));
  await sleep(1500);
  assert.equal(await exec(s, "return location.href"), "hushgrain://localhost/index.html");
  assert.equal(await exec(s, "return window.__dropped"), null);
});

await check("10 MB through the bridge: redacted off the event loop, answer keeps its member order", async () => {
  const r = await wd("POST", `/session/${s}/execute/async`, {
    script: `const done = arguments[arguments.length - 1];
      const line = "INFO request served for the main page without trouble at all, cache warm\\n";
      const input = (line.repeat(500) + "mail me@x.org\\n").repeat(280);
      window.webkit.messageHandlers.hushgrain.postMessage(JSON.stringify({ cmd: "redact", args: { input } }))
        .then((t) => { const v = JSON.parse(t); done([input.length, Object.keys(v), v.total, v.redacted.includes("me@x.org"), v.redacted.startsWith(line.repeat(500))]); },
              (e) => done(e.message));`,
    args: [],
  });
  assert.ok(r[0] > 10 * 1000 * 1000, `input of ${r[0]} bytes`);
  assert.deepEqual(r.slice(1), [["redacted", "total"], 280, false, true]);
});

await check("a call sent behind a large one runs after it", async () => {
  // The large set_rules is parsed off the event loop; the small redact behind it must wait for
  // it, or it would run with the old rules.
  const r = await wd("POST", `/session/${s}/execute/async`, {
    script: `const done = arguments[arguments.length - 1];
      const call = (cmd, args) => window.webkit.messageHandlers.hushgrain.postMessage(JSON.stringify({ cmd, args }));
      const rules = call("set_rules", { payload: { rules: [{ name: "triple-y", pattern: "y{3}" }] }, padding: "x".repeat(1 << 20) });
      const redact = call("redact", { input: "a yyy" });
      Promise.all([rules, redact]).then(([a, b]) => done([a, JSON.parse(b)]), (e) => done(e.message));`,
    args: [],
  });
  assert.deepEqual(r, ["null", { redacted: "a <SECRET>", total: 1 }]);
});

await wd("DELETE", `/session/${s}`);

// The normal way: the native save dialog, the user choosing, confirming, cancelling.
s = await session(binary);
await installStandIns(s);
const home = work;  // the driver's HOME; with no Downloads folder configured, the dialog starts there

async function saveDialog() {
  const [dialog] = await until("the save dialog", async () => windowsTitled("Save File").length && windowsTitled("Save File"));
  return dialog;
}

await check("Save as… opens the native save dialog with the name filled in; accepting saves there", async () => {
  await exec(s, "window.__save = 'first\\n'");
  await click(s, "#t-save");
  const dialog = await saveDialog();
  await sleep(500);
  await screenshot(s, "desktop-save-dialog-light.png");
  keysTo(dialog, "Return");
  const file = join(home, "redacted.txt");
  await until("the saved file", async () => existsSync(file) && readFileSync(file, "utf8") === "first\n");
});

await check("saving over an existing file needs the dialog's confirmation", async () => {
  await exec(s, "document.documentElement.classList.add('dark'); window.__save = 'second\\n'");
  await click(s, "#t-save");
  keysTo(await saveDialog(), "Return");
  const [question] = await until("the replace question", async () => windowsTitled(null).length && windowsTitled(null));
  await sleep(500);
  await screenshot(s, "desktop-save-confirm-dark.png");
  assert.equal(readFileSync(join(home, "redacted.txt"), "utf8"), "first\n", "not replaced before the answer");
  keysTo(question, "Return");  // "Replace" is the question's default
  await until("the replaced file", async () => readFileSync(join(home, "redacted.txt"), "utf8") === "second\n");
  assert.deepEqual(readdirSync(home).filter((f) => f.includes("redacted")), ["redacted.txt"]);
});

await check("cancelling the dialog cancels the download", async () => {
  await exec(s, "window.__save = 'third\\n'");
  await click(s, "#t-save");
  keysTo(await saveDialog(), "Escape");
  await until("the dialog closed", async () => windowsTitled("Save File").length === 0);
  await sleep(500);
  assert.equal(readFileSync(join(home, "redacted.txt"), "utf8"), "second\n");
  assert.deepEqual(readdirSync(home).filter((f) => f.includes("redacted")), ["redacted.txt"]);
});

await finish(s);
