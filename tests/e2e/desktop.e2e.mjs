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

import {
  artifacts, binary, boxText, check, contrastRatio, exec, finish, focusWindow, newSession, processIsEnabled,
  screenChanged, screenDrawn, screenPixels, screenSteady, screenshot, setBoxText, settled, sleep, startPlainApp, until,
  wd,
} from "./lib.mjs";

const work = process.env.HG_E2E_WORK;
const downloads = join(work, "downloads");
mkdirSync(downloads);

// The test build sends downloads to HG_DOWNLOAD_DIR; the driver starts the binary as given, so
// a wrapper sets it.
const withFolder = join(work, "app-with-download-folder.sh");
writeFileSync(withFolder, `#!/bin/sh\nHG_DOWNLOAD_DIR='${downloads}' exec '${binary}' "$@"\n`);
chmodSync(withFolder, 0o755);

async function session(app) {
  const s = await newSession(app);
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
    .filter((m) => execFileSync("xwininfo", ["-id", m[1]], { encoding: "utf8" }).includes("IsViewable"))
    .map((m) => ({ id: m[1], w: +m[3], h: +m[4], x: +m[5], y: +m[6] }));
}

// Waits for the application's window titled `title` (see windowsTitled) and returns it.
async function windowTitled(title, what = `the window "${title}"`) {
  return until(what, async () => windowsTitled(title)[0] ?? null);
}

// Types keys into a native window (no window manager here: focus it first).
async function keysTo(win, ...keys) {
  await focusWindow(win.id);
  execFileSync("xdotool", ["key", "--delay", "80", ...keys]);
}

// Waits until the focused entry of native window `win` holds `text`, read back through the
// clipboard (select all, copy).
async function entryHolds(win, text) {
  let held;
  await until(`the entry holding "${text}" (last: "${held}")`, async () => {
    await keysTo(win, "ctrl+a", "ctrl+c");
    held = systemClipboard();
    return held === text;
  });
}

// Types `text` into the focused entry of native window `win` in place of what it holds, and
// waits until the entry is seen to hold it; typed again if keys went astray.
async function typeIntoEntry(win, text) {
  await until(`"${text}" typed into the entry`, async () => {
    await keysTo(win, "ctrl+a");
    execFileSync("xdotool", ["type", "--delay", "20", text]);
    return entryHolds(win, text).then(() => true, () => false);
  }, 60000);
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

// Drags `file` from the drag source (placed right of the window) to the page's CSS point
// `at`, with real pointer events, and waits until the drag has ended. Each stage waits for its
// proof: the source saw the drag begin, the page saw the pointer arrive.
async function dragFile(s, file, at) {
  const [tx, ty] = await screenPoint(s, ...at);
  await exec(s, `window.__dragAt = null;
    if (!window.__dragSeen) {
      window.__dragSeen = true;
      window.addEventListener("dragover", (e) => { if (e.isTrusted) window.__dragAt = [e.clientX, e.clientY]; }, true);
    }`);
  const source = spawn(dragSource, [file, "900", "100"], { stdio: ["ignore", "pipe", "inherit"] });
  let out = "";
  source.stdout.on("data", (d) => (out += d));
  try {
    await until("the drag source", async () => out.includes("ready"));
    const xdo = (...a) => execFileSync("xdotool", a.map(String));
    const [fx, fy] = [960, 150];
    // The pauses between the moves pace the gesture as a hand does: the drag protocol runs on
    // motion events spread over time.
    xdo("mousemove", fx, fy);
    xdo("mousedown", 1);
    const steps = 30;
    for (let i = 1; i <= steps; i++) {
      xdo("mousemove", Math.round(fx + ((tx - fx) * i) / steps), Math.round(fy + ((ty - fy) * i) / steps));
      if (i === 2) await until("the drag begun", async () => out.includes("drag-begin"));
      await sleep(40);
    }
    // The target answers the last motion before the button is let go.
    await until("the pointer at the page's point", async () => {
      const seen = await exec(s, "return window.__dragAt");
      return seen && Math.abs(seen[0] - at[0]) <= 2 && Math.abs(seen[1] - at[1]) <= 2;
    });
    xdo("mouseup", 1);
    await until("the end of the drag", async () => out.includes("drag-end"));
    return out.includes("drag-end OK");
  } finally {
    source.kill();
  }
}

// The Paste & Redact screen's controls, pressed the way a user does (a real click: the page may
// write the clipboard only while it handles one).
async function press(s, label) {
  const el = await wd("POST", `/session/${s}/element`, { using: "xpath", value: `//button[normalize-space()='${label}']` });
  await wd("POST", `/session/${s}/element/${Object.values(el)[0]}/click`, {});
}
const boxValue = (s, id) => boxText(s, id);
// Sets a text box the way an edit does, so the page's own state follows.
const setBox = (s, id, value) => setBoxText(s, id, value);
// The page's own theme switch; the colours settle after their transition.
async function toggleTheme(s) {
  const el = await wd("POST", `/session/${s}/element`, { using: "css selector", value: "button[role=switch]" });
  await wd("POST", `/session/${s}/element/${Object.values(el)[0]}/click`, {});
  await settled(s);
}
const centre = (s, css) => exec(s, `const r = document.querySelector(arguments[0]).getBoundingClientRect();
  return [r.x + r.width / 2, r.y + r.height / 2]`, [css]);

async function pasteScreen(app) {
  const s = await session(app);
  await wd("POST", `/session/${s}/timeouts`, { script: 120000 });
  await until("the paste screen", () => exec(s, "return !!document.querySelector('[data-screen=paste] #paste-input')"));
  return s;
}

// Types a text, presses Process and returns the output once the native answer is shown.
async function processText(s, text) {
  // Typed again until the page holds it: the screen may still be mounted afresh at start-up.
  await until("Process enabled", async () => {
    await setBox(s, "paste-input", text);
    return processIsEnabled(s);
  });
  await press(s, "Process");
  return until("the output", async () => (await boxValue(s, "paste-output")) || null);
}

const SAMPLE = "deploy by anna.keller@example.com\naws key id AKIAIOSFODNN7EXAMPLE\nünïcode ✓\n";

let s = await pasteScreen(withFolder);

await check("Copy puts the output on the system clipboard; Panic scrub leaves an empty text there", async () => {
  const output = await processText(s, SAMPLE);
  assert.ok(output.includes("<EMAIL>") && output.includes("ünïcode ✓"), output);
  await press(s, "Copy");
  await until("the copied output", async () => systemClipboard() === output);
  await press(s, "Panic scrub");
  await until("an empty clipboard text", async () => systemClipboard() === "");
  assert.equal(await boxValue(s, "paste-output"), "");
  assert.equal(await boxValue(s, "paste-input"), SAMPLE);
});

await check("Save as… writes redacted.txt into the test folder with the output's bytes", async () => {
  const output = await processText(s, SAMPLE);
  await press(s, "Save as…");
  const file = join(downloads, "redacted.txt");
  await until("redacted.txt", async () => existsSync(file) && readFileSync(file, "utf8") === output);
  assert.deepEqual(readdirSync(downloads), ["redacted.txt"]);  // no temporary file left behind
});

await check("Save as… never replaces an existing file: the new text gets the next free name", async () => {
  const file = join(downloads, "redacted.txt");
  writeFileSync(file, "the user's own file");
  const output = await processText(s, SAMPLE);
  await press(s, "Save as…");
  const numbered = join(downloads, "redacted (1).txt");
  await until("redacted (1).txt", async () => existsSync(numbered) && readFileSync(numbered, "utf8") === output);
  assert.equal(readFileSync(file, "utf8"), "the user's own file");
  assert.deepEqual(readdirSync(downloads).sort(), ["redacted (1).txt", "redacted.txt"]);
  rmSync(file);
  rmSync(numbered);
});

// Small text needs 4.5:1 against its background (WCAG AA).
await check("the heads-up line and Panic scrub stay orange and red at a contrast of 4.5:1 in both themes", async () => {
  await processText(s, "password=hunter22\n");
  await until("the heads-up line", () =>
    exec(s, `return [...document.querySelectorAll("p")].some((p) => p.textContent.startsWith("Heads-up"))`));
  const isDark = () => exec(s, "return document.documentElement.classList.contains('dark')");
  const low = [];
  for (const theme of ["light", "dark"]) {
    if ((await isDark()) !== (theme === "dark")) await toggleTheme(s);
    await settled(s);
    for (const [css, label] of [["p", "Heads-up"], ["button", "Panic scrub"]]) {
      const c = await contrastRatio(s, css, label);
      console.log(`     ${label}, ${theme}: ${c.ratio.toFixed(2)}:1, ${c.color} on ${c.background}`);
      if (c.ratio < 4.5) low.push(`${label} in the ${theme} theme: ${c.ratio.toFixed(2)}:1`);
    }
    await screenshot(s, `desktop-contrast-${theme}.png`);
  }
  await toggleTheme(s);
  assert.deepEqual(low, []);
});

await check("a file dragged from another application onto the screen replaces the input", async () => {
  await press(s, "Clear");
  // Not valid UTF-8, and a name that must survive the trip into the page intact.
  const file = join(work, `it's "quoted" é.log`);
  writeFileSync(file, Buffer.concat([Buffer.from("password=hunter22 "), Buffer.from([0xff, 0xfe]), Buffer.from(" end\n")]));
  assert.ok(await dragFile(s, file, await centre(s, "#paste-input")));
  await until("the dropped text", async () => (await boxValue(s, "paste-input")) === "password=hunter22 \ufffd\ufffd end\n");
  await screenshot(s, "desktop-dropped-light.png");
  await toggleTheme(s);
  await screenshot(s, "desktop-dropped-dark.png");
  await toggleTheme(s);
});

// A large file, but not 10 MB: the text box then takes seconds to lay the text out (a README
// limitation), long enough on a loaded machine for the driver to give the page up as hung.
await check("a 1 MB file dropped on the output side arrives whole", async () => {
  const file = join(work, "big.txt");
  const line = "INFO request served for the main page without trouble at all, cache warm\n";
  const big = line.repeat(Math.ceil((1024 * 1024) / line.length));
  writeFileSync(file, big);
  const started = Date.now();
  assert.ok(await dragFile(s, file, await centre(s, "#paste-output")));
  await until("the big text", async () => (await boxText(s, "paste-input"))?.length === big.length, 60000);
  console.log(`     1 MB drop shown ${Date.now() - started} ms after the drag began`);
  assert.equal((await boxText(s, "paste-input")) === big, true);
});

await check("a file dropped outside the screen's grid changes nothing and the page stays", async () => {
  await setBox(s, "paste-input", "kept");
  const file = join(work, "elsewhere.txt");
  writeFileSync(file, "elsewhere\n");
  // The shell hands a dropped file to the page as a dragover at the point, followed at once
  // by the drop when the element there accepted it: the dragover marks the moment.
  await exec(s, `window.__fileEvents = [];
    for (const type of ["dragover", "drop"]) window.addEventListener(type, (e) => {
      const f = e.dataTransfer?.files?.[0];
      if (f) window.__fileEvents.push(type + " " + f.name);
    }, true);`);
  assert.ok(await dragFile(s, file, await centre(s, "header")));
  await until("the file's dragover at the page", async () =>
    (await exec(s, "return window.__fileEvents")).includes("dragover elsewhere.txt"));
  assert.deepEqual(await exec(s, "return window.__fileEvents"), ["dragover elsewhere.txt"]);
  assert.equal(await exec(s, "return location.href"), "hushgrain://localhost/index.html");
  assert.equal(await boxValue(s, "paste-input"), "kept");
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

await check("a set_rules sent during a long redaction is answered before it; the redaction keeps its rules", async () => {
  // Rules that take seconds on random a/b text. The replacement and a redaction sent after it
  // are answered while the long one still runs, which ends with the rules it was sent under.
  const r = await wd("POST", `/session/${s}/execute/async`, {
    script: `const done = arguments[arguments.length - 1];
      const call = (cmd, args) => window.webkit.messageHandlers.hushgrain.postMessage(JSON.stringify({ cmd, args }));
      const slow = Array.from({ length: 8 }, (_, i) => ({ name: "slow" + i, pattern: "[ab]*a[ab]{18}c" + i }));
      let text = "", x = 18;
      for (let i = 0; i < 200000; i++) { x = (x * 1103515245 + 12345) & 0x7fffffff; text += (x >> 16) & 1 ? "a" : "b"; }
      const order = [];
      call("set_rules", { payload: { rules: [...slow, { name: "mark", pattern: "z", replacement: "<OLD>" }] } }).then(() => {
        const long = call("redact", { input: text + " z" }).then((t) => { order.push("long"); return JSON.parse(t); });
        const swap = call("set_rules", { payload: { rules: [{ name: "mark", pattern: "z", replacement: "<NEW>" }] } })
          .then(() => order.push("set_rules"));
        const small = call("redact", { input: "z" }).then((t) => { order.push("small"); return JSON.parse(t); });
        return Promise.all([long, swap, small]).then(([l, , m]) => done([order, l.redacted.endsWith(" <OLD>"), m.redacted]));
      }).catch((e) => done(e.message));`,
    args: [],
  });
  assert.deepEqual(r, [["set_rules", "small", "long"], true, "<NEW>"]);
});

// Where "Load file" sits: the same in every run of the window.
const loadFile = await screenPoint(s, ...(await exec(s, `const b = [...document.querySelectorAll("button")].find((b) => b.textContent === "Load file");
  const r = b.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]`)));
await wd("DELETE", `/session/${s}`);

// The normal way: the native save dialog, the user choosing, confirming, cancelling.
s = await pasteScreen(binary);
const home = work;  // the driver's HOME; with no Downloads folder configured, the dialog starts there
const saved = join(home, "redacted.txt");
const savedFiles = () => readdirSync(home).filter((f) => f.includes("redacted"));

async function saveDialog() {
  return windowTitled("Save File");
}

await check("Save as… opens the native save dialog with the name filled in; accepting saves there", async () => {
  const output = await processText(s, SAMPLE);
  await press(s, "Save as…");
  const dialog = await saveDialog();
  await screenSteady(dialog, "the save dialog drawn");
  await screenshot(s, "desktop-save-dialog-light.png");
  await entryHolds(dialog, "redacted.txt");
  await keysTo(dialog, "Return");
  await until("the saved file", async () => existsSync(saved) && readFileSync(saved, "utf8") === output);
});

await check("saving over an existing file needs the dialog's confirmation", async () => {
  writeFileSync(saved, "the user's own file");
  await toggleTheme(s);
  await press(s, "Save as…");
  await keysTo(await saveDialog(), "Return");
  const question = await windowTitled(null, "the replace question");
  await screenSteady(question, "the replace question drawn");
  await screenshot(s, "desktop-save-confirm-dark.png");
  assert.equal(readFileSync(saved, "utf8"), "the user's own file", "not replaced before the answer");
  await keysTo(question, "Return");  // "Replace" is the question's default
  await until("the replaced file", async () => readFileSync(saved, "utf8") === (await boxValue(s, "paste-output")));
  assert.deepEqual(savedFiles(), ["redacted.txt"]);
});

await check("cancelling the dialog cancels the download", async () => {
  writeFileSync(saved, "kept");
  await press(s, "Save as…");
  await keysTo(await saveDialog(), "Escape");
  await until("the dialog closed", async () => windowsTitled("Save File").length === 0);
  // A later download saved under another name: the cancelled one, had it been written, would
  // have been by then.
  const later = join(home, "after-cancel.txt");
  await press(s, "Save as…");
  const dialog = await saveDialog();
  await typeIntoEntry(dialog, "after-cancel.txt");
  await keysTo(dialog, "Return");
  const output = await boxValue(s, "paste-output");
  await until("the later download saved", async () => existsSync(later) && readFileSync(later, "utf8") === output);
  assert.equal(readFileSync(saved, "utf8"), "kept");
  assert.deepEqual(savedFiles(), ["redacted.txt"]);
});
await wd("DELETE", `/session/${s}`);

// Outside automation (where WebKitWebDriver answers file choosers itself): "Load file" opens the
// native open dialog, driven by the keyboard, and the shortcuts process and copy what it loaded.
await check("Load file opens the native open dialog; the chosen file is loaded", async () => {
  const file = join(work, "picked.txt");
  writeFileSync(file, "contact: ben.meier@example.org\n");
  const { app, logTail } = startPlainApp("desktop-open-dialog-run");
  try {
    const win = await windowTitled("hushgrain-client");
    await until("the page drawn", async () => screenDrawn(win));
    await screenSteady(win, "the page settled");
    execFileSync("xdotool", ["mousemove", ...loadFile.map(String), "click", "1"]);
    const dialog = await windowTitled("Select File");
    await screenSteady(dialog, "the open dialog drawn");
    execFileSync("import", ["-window", "root", join(artifacts, "x-desktop-open-dialog.png")]);
    const before = screenPixels(dialog);
    await keysTo(dialog, "ctrl+l");  // the location entry
    await screenChanged(dialog, before, "the location entry shown");
    await typeIntoEntry(dialog, file);
    await keysTo(dialog, "Return");
    await until("the dialog closed", async () => windowsTitled("Select File").length === 0);
    // Control+Enter processes, Control+C copies the output; pressed again until the answer is
    // there to copy.
    await until("the processed file on the clipboard", async () => {
      await keysTo(win, "ctrl+Return");
      return until("the output copied", async () => {
        await keysTo(win, "ctrl+c");
        return systemClipboard() === "contact: <EMAIL>\n";
      }, 2000).catch(() => false);
    });
  } catch (e) {
    execFileSync("import", ["-window", "root", join(artifacts, "x-desktop-open-failed.png")]);
    throw new Error(`${e.message}\n     the application's output ends with:\n${logTail()}`);
  } finally {
    app.kill();
  }
});

await finish();
