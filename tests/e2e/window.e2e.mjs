// The window as a user meets it with real keys and clicks (xdotool, no window manager): the
// menu accelerators next to the keys the Paste & Redact screen handles itself, menus that leave
// no stale area behind, the empty Help title, the About dialog's icon and the offline toggle's
// colours in the dark theme. The repaint check runs the application as a user starts it (no
// WebDriver: under automation the page keeps accelerated drawing, see src/platform/shell.cpp);
// the rest drive one WebDriver session, whose last check quits with Control+Q.
import { strict as assert } from "node:assert";
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import {
  artifacts, binary, boxText, check, exec, finish, focusWindow, newSession, processEnabled, screenDrawn, screenSteady,
  screenshot, setBoxText, settled, sleep, startPlainApp, until, wd,
} from "./lib.mjs";

const work = process.env.HG_E2E_WORK;
const downloads = join(work, "window-downloads");
mkdirSync(downloads, { recursive: true });
// Control+S saves through the page's download: the test build writes it to HG_DOWNLOAD_DIR.
const app = join(work, "app-for-window-checks.sh");
writeFileSync(app, `#!/bin/sh\nHG_DOWNLOAD_DIR='${downloads}' exec '${binary}' "$@"\n`);
chmodSync(app, 0o755);

function viewable(id) {
  try {
    return execFileSync("xwininfo", ["-id", id], { encoding: "utf8", stdio: "pipe" }).includes("IsViewable");
  } catch {
    return false; // gone since the tree was read
  }
}
// The application's viewable windows; `title` null matches the untitled ones (menus).
function appWindows(title) {
  const tree = execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" });
  return [...tree.matchAll(/^\s+(0x[0-9a-f]+) (?:"([^"]*)"|\(has no name\)): \("hushgrain-client".*?(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/gm)]
    .filter((m) => title === undefined || (m[2] ?? null) === title)
    .filter((m) => +m[3] > 10)
    .filter((m) => viewable(m[1]))
    .map((m) => ({ id: m[1], title: m[2] ?? null, w: +m[3], h: +m[4], x: +m[5], y: +m[6] }));
}
// Menus carry the window's title too: the main window is the largest.
const main = () => appWindows("hushgrain-client").sort((a, b) => b.w * b.h - a.w * a.h)[0];
// Pop-up menus: the application's viewable windows other than the main window.
const popups = () => appWindows().filter((w) => w.id !== main()?.id);

async function keysToMain(...keys) {
  await focusWindow(main().id);
  execFileSync("xdotool", ["key", "--delay", "80", ...keys]);
}

// Menu bar titles, left to right, at the menu bar's height; their x positions come from the
// default GTK theme and font of the test machine.
const MENU_X = { app: 45, file: 140, edit: 180, view: 224, window: 282, help: 340 };
async function clickMenu(name) {
  const w = main();
  execFileSync("xdotool", ["mousemove", String(w.x + MENU_X[name]), String(w.y + 12), "click", "1"]);
}

// The X server's picture of `rect`, written to the artifacts as `name`.
function grab(rect, name) {
  const file = join(artifacts, name);
  execFileSync("import", ["-window", "root", "-crop", `${rect.w}x${rect.h}+${rect.x}+${rect.y}`, "+repage", file]);
  return file;
}
// Pixels that differ noticeably between two pictures of the same size.
function differingPixels(a, b) {
  try {
    execFileSync("compare", ["-fuzz", "8%", "-metric", "AE", a, b, "null:"], { stdio: "pipe" });
    return 0;
  } catch (e) {
    const n = Number(String(e.stderr).trim().split(/\s/)[0]);
    if (Number.isNaN(n)) throw e;
    return n;
  }
}

const boxValue = (id) => boxText(s, id);
const setBox = (id, text) => setBoxText(s, id, text);
const SAMPLE = "deploy by anna.keller@example.com\n";

await check("a menu opened and closed leaves the area it covered as it was", async () => {
  const { app: plain, logTail } = startPlainApp("window-plain-run");
  try {
    await until("the window", async () => main());
    const rect = { x: main().x + 150, y: main().y + 24, w: 240, h: 170 };
    await until("the page drawn", async () => screenDrawn(rect));
    await screenSteady(rect, "the page settled: fonts, the footer's counts");
    const before = grab(rect, "window-before-menu.png");
    await clickMenu("edit");
    const [menu] = await until("the Edit menu", async () => (popups().length ? popups() : null));
    assert.ok(menu.x < rect.x + rect.w && menu.y < rect.y + rect.h, JSON.stringify(menu));
    execFileSync("import", ["-window", "root", join(artifacts, "x-window-edit-menu.png")]);
    execFileSync("xdotool", ["key", "Escape"]);
    await until("the menu closed", async () => popups().length === 0);
    // Repainted as it was; a loaded machine may take a while, a stale area never gets there.
    let changed;
    await until("the area repainted as it was", async () => {
      changed = differingPixels(before, grab(rect, "window-after-menu.png"));
      return changed < 40;
    }).catch(() => assert.fail(`${changed} pixels differ after the menu closed`));
  } catch (e) {
    throw new Error(`${e.message}\n     the application's output ends with:\n${logTail()}`);
  } finally {
    plain.kill();
    await until("the plain run's window gone", async () => !main());
  }
});

const s = await newSession(app);
await until("the paste screen", async () =>
  (await exec(s, "return document.readyState")) === "complete" &&
  exec(s, "return !!document.querySelector('[data-screen=paste] #paste-input')"));

await check("Help is a greyed title that opens nothing", async () => {
  await exec(s, `window.__marks = [];
    window.addEventListener("keydown", (e) => e.key === "Shift" && window.__marks.push(e.key));`);
  await clickMenu("help");
  // A key pressed after the click reaches the page once the click has been handled, and only
  // while no menu holds the keyboard.
  await keysToMain("shift");
  await until("the key pressed after the click, at the page", async () =>
    (await exec(s, "return window.__marks.length")) === 1);
  assert.deepEqual(popups(), []);
  execFileSync("xdotool", ["key", "Escape"]);
});

await check("About shows the application's icon, and Escape closes it", async () => {
  await clickMenu("app");
  await until("the application menu", async () => popups().length === 1);
  const [menu] = popups();
  execFileSync("xdotool", ["mousemove", String(menu.x + 40), String(menu.y + 14), "click", "1"]);
  const about = await until("the About dialog", async () => appWindows("About hushgrain-client")[0]);
  await screenSteady(about, "the About dialog drawn");
  execFileSync("import", ["-window", "root", join(artifacts, "x-window-about.png")]);
  // The logo is the brand icon, drawn in its own colours; the missing-image icon is grey.
  const logo = grab({ x: about.x + about.w / 2 - 32, y: about.y + 16, w: 64, h: 64 }, "window-about-logo.png");
  const colours = execFileSync("convert", [logo, "-colorspace", "HSL", "-channel", "G", "-separate", "-format", "%[fx:maxima]", "info:"], { encoding: "utf8" });
  assert.ok(Number(colours) > 0.3, `the logo has no colour (saturation ${colours})`);
  await focusWindow(about.id);
  execFileSync("xdotool", ["key", "Escape"]);
  await until("the About dialog closed", async () => appWindows("About hushgrain-client").length === 0);
});

await check("the offline toggle's text and border are orange in the dark theme", async () => {
  const dark = () => exec(s, "return document.documentElement.classList.contains('dark')");
  const toggle = "document.querySelector('[title^=\"Hard offline mode\"]')";
  if (!(await dark())) await exec(s, "document.querySelector('button[role=switch]').click()");
  await until("the dark theme", dark);
  await exec(s, `${toggle}.click()`);
  await until("offline", async () => (await exec(s, `return ${toggle}.getAttribute('aria-pressed')`)) === "true");
  await settled(s); // colour transitions
  const [text, border] = await exec(s, `const st = getComputedStyle(${toggle});
    return [st.color, st.borderTopColor]`);
  assert.equal(border, text);
  await screenshot(s, "window-offline-dark.png");
  await clickMenu("edit");
  await until("the Edit menu", async () => popups().length === 1);
  execFileSync("import", ["-window", "root", join(artifacts, "x-window-edit-menu-dark.png")]);
  execFileSync("xdotool", ["key", "Escape"]);
  await until("the menu closed", async () => popups().length === 0);
  await exec(s, `${toggle}.click()`);
  await exec(s, "document.querySelector('button[role=switch]').click()");
  await until("the light theme", async () => !(await dark()));
});

await check("the keys the paste screen handles reach the page before any menu accelerator", async () => {
  await exec(s, `window.__keys = [];
    window.addEventListener("keydown", (e) => ["Control", "Shift"].includes(e.key) || window.__keys.push(
      (e.ctrlKey ? "ctrl+" : "") + (e.shiftKey ? "shift+" : "") + e.key + (e.defaultPrevented ? " handled" : "")));`);
  await setBox("paste-input", SAMPLE);
  // Process enabled: the page holds the text, so the key press cannot come before it.
  await processEnabled(s);
  await exec(s, "document.querySelector('#paste-input .cm-content').focus()");
  await keysToMain("ctrl+Return");
  await until("the output", async () => (await boxValue("paste-output")).includes("<EMAIL>"));
  assert.equal(await boxValue("paste-input"), SAMPLE); // no line break typed
  await keysToMain("ctrl+c", "ctrl+s");
  const file = join(downloads, "redacted.txt");
  await until("redacted.txt", async () => existsSync(file) && readFileSync(file, "utf8").includes("<EMAIL>"));
  await keysToMain("shift+Escape");
  await until("the output scrubbed", async () => (await boxValue("paste-output")) === "");
  await keysToMain("Escape");
  await until("the input cleared", async () => (await boxValue("paste-input")) === "");
  assert.deepEqual(await exec(s, "return window.__keys"), [
    "ctrl+Enter handled", "ctrl+c handled", "ctrl+s handled", "shift+Escape handled", "Escape handled",
  ]);
  assert.ok(main(), "the window is still open");
});

await check("Control+Q quits", async () => {
  await keysToMain("ctrl+q");
  await until("the window gone", async () => !main(), 10000);
});

await finish(s);
