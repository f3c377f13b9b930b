// The Paste & Redact screen in the real window: its editor boxes driven with real keys (xdotool,
// through the X server) and the X clipboard, a 10 MB paste, process, shortcuts, loading a file,
// the boxes and the diff view in both themes, and how long the diff takes to draw for large texts.
import { strict as assert } from "node:assert";
import { execFileSync, spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";

import {
  artifacts, boxText, check, exec, finish, focusWindow, invoke, processEnabled, processIsEnabled, screenshot, setBoxText,
  settled, sleep, startApp, until, wd,
} from "./lib.mjs";

const s = await startApp();
await wd("POST", `/session/${s}/window/rect`, { width: 1200, height: 850 });
// Large texts take a while to redact and draw.
await wd("POST", `/session/${s}/timeouts`, { script: 300000 });

const PEM = [
  "-----BEGIN RSA PRIVATE KEY-----",
  "MIIEowIBAAKCAQEAu1SU1LfVLPHCozMxH2Mo4lgOEePzNm0tRgeLezV6ffAt0gun",
  "VTLw7onLRnrq0/IzW7yWR7QkrmBL7jTKEn5u+qKhbwKfBstIs+bMY2Zkp18gnTxK",
  "-----END RSA PRIVATE KEY-----",
].join("\n");
const SAMPLE = [
  "service starting",
  "contact: anna.keller@example.com",
  "aws key id AKIAIOSFODNN7EXAMPLE in use",
  "loading deploy key",
  PEM,
  "key loaded",
  "worker ready",
  "cache warm",
  "listening",
  "queue empty",
  "scheduler idle",
  "health ok",
  "metrics flushed",
  "sessions pruned",
  "index rebuilt",
  "shutdown requested by mia.rossi@example.ch",
  "done",
].join("\n");

const $ = (css) => `document.querySelector(${JSON.stringify(css)})`;
const byText = (tag, label) =>
  `[...document.querySelectorAll(${JSON.stringify(tag)})].find((b) => b.textContent === ${JSON.stringify(label)})`;
const click = (tag, label) => exec(s, `${byText(tag, label)}.click()`);

const setBox = (id, value) => setBoxText(s, id, value);
const boxValue = (id) => boxText(s, id);
// The length of a box's text, without carrying the text out of the page.
const EDITOR_LENGTH = `return document.querySelector("#" + arguments[0] + " .cm-content").cmTile.root.view.state.doc.length`;
const countLine = () =>
  exec(s, `return [...document.querySelectorAll("p")].map((p) => p.textContent).find((t) => t.startsWith("Redactions: total ")) ?? null`);
const warningLine = () =>
  exec(s, `return [...document.querySelectorAll("p")].map((p) => p.textContent).find((t) => t.startsWith("Heads-up")) ?? null`);

// Lets the window finish drawing what is pending (the big text boxes, a screenshot's frame).
const settle = () =>
  wd("POST", `/session/${s}/execute/async`, {
    script: `const done = arguments[arguments.length - 1];
      requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 1500)));`,
    args: [],
  });

async function keys(...actions) {
  await wd("POST", `/session/${s}/actions`, { actions: [{ type: "key", id: "kb", actions }] });
  await wd("DELETE", `/session/${s}/actions`);
}
const CONTROL = "\uE009";
const ENTER = "\uE007";
const ESCAPE = "\uE00C";

async function clickOn(css) {
  const el = await wd("POST", `/session/${s}/element`, { using: "css selector", value: css });
  await wd("POST", `/session/${s}/element/${Object.values(el)[0]}/click`, {});
}
const focusInput = () => clickOn("#paste-input");
// Puts `text` in the input box and waits until the page has drawn with it. A box that already
// held text leaves Process enabled, so a press right away could still send the old text: the box
// is emptied first and Process seen disabled, then filled and Process seen enabled again.
async function enterInput(text) {
  await setBox("paste-input", "");
  await until("Process disabled", async () => !(await processIsEnabled(s)));
  await setBox("paste-input", text);
  await processEnabled(s);
}

// Real key presses through the X server, to the application's window (GTK also makes a hidden
// 10x10 window with the same title; the largest is the real one).
const tree = execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" });
const win = [...tree.matchAll(/^\s+(0x[0-9a-f]+) "hushgrain-client": \("hushgrain-client".*?(\d+)x(\d+)\+/gm)]
  .map((m) => ({ id: m[1], area: +m[2] * +m[3] }))
  .sort((a, b) => b.area - a.area)[0];
async function xkeys(...names) {
  await focusWindow(win.id);
  execFileSync("xdotool", ["key", "--delay", "40", ...names]);
}
async function xtype(text) {
  await focusWindow(win.id);
  const lines = text.split("\n");
  for (const [i, line] of lines.entries()) {
    if (line) execFileSync("xdotool", ["type", "--delay", "20", line]);
    if (i < lines.length - 1) execFileSync("xdotool", ["key", "Return"]);
  }
}
// The X clipboard as another program sees it; null when it offers no text.
function systemClipboard() {
  try {
    return execFileSync("xclip", ["-o", "-selection", "clipboard"], { encoding: "utf8", timeout: 60000, stdio: "pipe", maxBuffer: 64 << 20 });
  } catch {
    return null;
  }
}
// Puts `file` on the X clipboard, served by xclip until another program takes the clipboard.
function offerOnClipboard(file) {
  return spawn("xclip", ["-selection", "clipboard", "-i", file], { stdio: "ignore" });
}
// Opens the window's Edit menu (its title's place in the default GTK theme) and picks an item
// with the keys given.
async function editMenu(...keys) {
  await focusWindow(win.id);
  const geo = execFileSync("xdotool", ["getwindowgeometry", win.id], { encoding: "utf8" });
  const [, x, y] = /Position: (\d+),(\d+)/.exec(geo).map(Number);
  execFileSync("xdotool", ["mousemove", String(x + 180), String(y + 12), "click", "1"]);
  await sleep(500);
  execFileSync("xdotool", ["key", "--delay", "100", ...keys]);
}
const focused = (id) => exec(s, `return document.activeElement === document.querySelector("#" + arguments[0] + " .cm-content")`, [id]);

await until("the paste screen", () => exec(s, `return !!${$("[data-screen=paste]")}`));

await check("the boxes are labelled text boxes with their placeholders and no spell checking", async () => {
  const boxes = await exec(s, `return ["paste-input", "paste-output"].map((id) => {
    const c = document.querySelector("#" + id + " .cm-content");
    return [c.getAttribute("role"), document.getElementById(c.getAttribute("aria-labelledby")).textContent,
      c.getAttribute("aria-placeholder"), c.getAttribute("spellcheck"), c.getAttribute("contenteditable"),
      document.querySelector("#" + id + " .cm-placeholder")?.textContent ?? null];
  })`);
  assert.deepEqual(boxes, [
    ["textbox", "Input (paste, or drop a file)", "Paste code, logs, or text here...", "false", "true", "Paste code, logs, or text here..."],
    ["textbox", "Output (redacted)", "Processed redacted text will appear here...", "false", "true", "Processed redacted text will appear here..."],
  ]);
  // A click on a label puts the caret in its box, as with a textarea.
  await exec(s, `${byText("label", "Output (redacted)")}.click()`);
  assert.equal(await focused("paste-output"), true);
});

await check("typed keys edit the input; Control+Enter inside it processes without a line break; Control+Z undoes", async () => {
  await focusInput();
  await xtype("contact: anna.keller@example.com\npassword = hunter2hunter2");
  await until("the typed text", async () => (await boxValue("paste-input")) === "contact: anna.keller@example.com\npassword = hunter2hunter2");
  const expected = (await invoke(s, "redact", { input: await boxValue("paste-input") })).ok;
  await xkeys("ctrl+Return");
  await until("the output", async () => (await boxValue("paste-output")) === expected.redacted);
  assert.equal(await countLine(), `Redactions: total ${expected.total}`);
  assert.equal(await boxValue("paste-input"), "contact: anna.keller@example.com\npassword = hunter2hunter2");
  // Typing within half a second of an edit joins its undo step: a pause starts a new one.
  await sleep(700);
  await xtype(" more");
  await until("typed on", async () => (await boxValue("paste-input")).endsWith("hunter2hunter2 more"));
  await xkeys("ctrl+z");
  await until("undone", async () => (await boxValue("paste-input")).endsWith("hunter2hunter2"));
  await xkeys("ctrl+y");
  await until("redone", async () => (await boxValue("paste-input")).endsWith("hunter2hunter2 more"));
  // Control+C with a selection inside a box copies the whole output.
  await xkeys("shift+Home", "ctrl+c");
  await until("the output on the clipboard", async () => systemClipboard() === expected.redacted);
  // Control+A selects the box's text only; the selection is copied through the ordinary menu.
  await xkeys("ctrl+a");
  await until("all selected", async () => {
    const sel = await exec(s, "return window.getSelection().toString()");
    return sel.startsWith("contact: anna.keller@example.com") && sel.endsWith("more");
  });
  await settled(s);
  await screenshot(s, "paste-boxes-light.png");
  await exec(s, "document.querySelector('button[role=switch]').click()");
  await settled(s);
  await screenshot(s, "paste-boxes-dark.png");
  await exec(s, "document.querySelector('button[role=switch]').click()");
  await settled(s);
});

let native;
await check("Process shows what the native redact answers, with the heads-up line", async () => {
  native = (await invoke(s, "redact", { input: SAMPLE })).ok;
  assert.ok(native.total >= 3, JSON.stringify(native));
  await enterInput(SAMPLE);
  await click("button", "Process");
  await until("the count", async () => (await countLine()) === `Redactions: total ${native.total}`);
  assert.equal(await boxValue("paste-output"), native.redacted);
  assert.equal(
    await warningLine(),
    "Heads-up: potential secrets detected (Private key). Redaction runs locally.",
  );
});

await check("Escape clears everything", async () => {
  await focusInput();
  await keys({ type: "keyDown", value: ESCAPE }, { type: "keyUp", value: ESCAPE });
  await until("cleared", async () => (await boxValue("paste-input")) === "");
  assert.equal(await boxValue("paste-output"), "");
  assert.equal(await countLine(), null);
  assert.equal(await warningLine(), null);
});

await check("Control+Enter processes from inside the input box", async () => {
  await enterInput(SAMPLE);
  await focusInput();
  await keys(
    { type: "keyDown", value: CONTROL },
    { type: "keyDown", value: ENTER },
    { type: "keyUp", value: ENTER },
    { type: "keyUp", value: CONTROL },
  );
  await until("the count", async () => (await countLine()) === `Redactions: total ${native.total}`);
  assert.equal(await boxValue("paste-output"), native.redacted);
  // The shortcut's own action is suppressed: no line break was typed.
  assert.equal(await boxValue("paste-input"), SAMPLE);
});

await check("Load file replaces the input with the file's text, CRLF line ends kept", async () => {
  const file = join(process.env.HG_E2E_WORK, "sample.log");
  const text = "from a file: password = hunter2hunter2\r\nsecond line é\r\n";
  writeFileSync(file, text);
  const el = await wd("POST", `/session/${s}/element`, { using: "css selector", value: "input[type=file]" });
  assert.equal(await exec(s, `return ${$("input[type=file]")}.accept`), ".txt,.log,.md,.json,.yaml,.yml,.sh,.env,.conf,.cfg,.ini,.ts,.tsx,.js,.jsx,.py,.go,.rb,.rs,.java,.cs,.cpp,.c,.h,.hpp,.toml,.lock,.cfg,.conf,.properties,.*");
  await wd("POST", `/session/${s}/element/${Object.values(el)[0]}/value`, { text: file });
  await until("the file's text", async () => (await boxValue("paste-input")) === text);
  // Output and count stay until the next Process.
  assert.equal(await boxValue("paste-output"), native.redacted);
  assert.equal(await countLine(), `Redactions: total ${native.total}`);
  // The text goes to the redaction with its CRLF line ends.
  const crlf = (await invoke(s, "redact", { input: text })).ok;
  assert.ok(crlf.redacted.includes("\r\n"), JSON.stringify(crlf));
  await processEnabled(s);
  await click("button", "Process");
  await until("the CRLF output", async () => (await boxValue("paste-output")) === crlf.redacted);
});

await check("a 10 MB paste with Control+V, typing at its end, the Edit menu's Select All and Copy, Process and Copy give what redact gives", async () => {
  await click("button", "Clear");
  const lines = [];
  for (let i = 0, size = 0; size < 10 << 20; i++) {
    const line = i % 500 === 7 ? `INFO line ${i} user anna.keller@example.com logged in` : `INFO line ${i} nothing to see here at all, just words`;
    lines.push(line);
    size += line.length + 1;
  }
  const big = lines.join("\n") + "\n";
  const file = join(process.env.HG_E2E_WORK, "big.log");
  writeFileSync(file, big);
  const xclip = offerOnClipboard(file);
  try {
    await sleep(300);
    await focusInput();
    await xkeys("ctrl+v");
    await until("the pasted text", async () => (await exec(s, `${EDITOR_LENGTH}`, ["paste-input"])) === big.length, 120000);
    await xkeys("ctrl+End");
    await xtype("tail typed");
    const typed = big + "tail typed";
    await until("the typed tail", async () => (await boxValue("paste-input")) === typed, 60000);
    const expected = (await invoke(s, "redact", { input: typed })).ok;
    await xkeys("ctrl+Return");
    await until("the count", async () => (await countLine()) === `Redactions: total ${expected.total}`, 120000);
    assert.equal(await boxValue("paste-output"), expected.redacted);
    await settled(s);
    await screenshot(s, "paste-10MB.png");
    // The Edit menu's Select All takes the whole text, not only the lines drawn, and its Copy
    // copies that selection.
    await focusInput();
    await editMenu("Up", "Return"); // the last item: Select All
    await until("all selected", () => exec(s, `const v = document.querySelector("#paste-input .cm-content").cmTile.root.view;
      return v.state.selection.main.from === 0 && v.state.selection.main.to === v.state.doc.length`));
    await editMenu("Down", "Down", "Down", "Down", "Return"); // Undo, Redo, Cut, Copy
    await until("the selection on the clipboard", async () => systemClipboard()?.length === typed.length, 60000);
    assert.ok(systemClipboard() === typed);
    // A real click: the page may write the clipboard only while it handles one.
    const copy = await wd("POST", `/session/${s}/element`, { using: "xpath", value: "//button[normalize-space()='Copy']" });
    await wd("POST", `/session/${s}/element/${Object.values(copy)[0]}/click`, {});
    await until("Copied!", () => exec(s, `return !!${byText("span", "Copied!")}`));
    const copied = systemClipboard();
    assert.equal(copied?.length, expected.redacted.length);
    assert.ok(copied === expected.redacted);
  } finally {
    xclip.kill();
  }
});

await check("the diff view in light and dark", async () => {
  await enterInput(SAMPLE);
  await click("button", "Process");
  await until("the count", async () => (await countLine()) === `Redactions: total ${native.total}`);
  await click("button", "Diff view");
  await until("diff rows", () => exec(s, `return document.querySelectorAll("table tbody tr").length > 0`));
  const fold = await exec(s, `return [...document.querySelectorAll("table tbody tr button")].map((b) => b.textContent)`);
  assert.deepEqual(fold, ["Expand 4 lines ..."]);
  // The fold opens onto the real lines.
  await exec(s, `document.querySelector("table tbody tr button").click()`);
  await until("unfolded", async () => (await exec(s, `return document.querySelector("table tbody").textContent`)).includes("sessions pruned"));
  await click("button", "Hide diff");
  await click("button", "Diff view");
  await until("diff rows", () => exec(s, `return document.querySelectorAll("table tbody tr").length > 0`));
  const bg = await exec(s, `return [...document.querySelectorAll("table td")].map((td) => getComputedStyle(td).backgroundColor)`);
  const dark = await exec(s, "return document.documentElement.classList.contains('dark')");
  await settle();
  await screenshot(s, dark ? "paste-diff-dark.png" : "paste-diff-light.png");
  assert.ok(bg.includes(dark ? "rgb(6, 58, 22)" : "rgb(230, 255, 237)"), bg.join(" "));
  // Switch the theme; the diff takes its colours when it is drawn again.
  await exec(s, "document.querySelector('button[role=switch]').click()");
  await click("button", "Hide diff");
  await click("button", "Diff view");
  await until("diff rows", () => exec(s, `return document.querySelectorAll("table tbody tr").length > 0`));
  const bg2 = await exec(s, `return [...document.querySelectorAll("table td")].map((td) => getComputedStyle(td).backgroundColor)`);
  await settle();
  await screenshot(s, dark ? "paste-diff-light.png" : "paste-diff-dark.png");
  assert.ok(bg2.includes(dark ? "rgb(230, 255, 237)" : "rgb(6, 58, 22)"), bg2.join(" "));
  await click("button", "Hide diff");
});

// Log lines in the style of the benchmark corpus, one in every `every` carrying an e-mail
// address or an access key id; words stay short and free of digits so nothing else is redacted.
function corpusScript(bytes, every) {
  return `
    const words = ["alpine","harbor","meadow","copper","lantern","orchard","willow","granite",
      "compass","ember","glacier","thistle","falcon","quartz","saffron","tundra"];
    const comps = ["http.server","db.pool","auth","scheduler","cache","billing","mailer","search"];
    let seed = 7;
    const rnd = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return (seed >>> 8) % n; };
    const upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const lines = [];
    let size = 0, i = 0;
    while (size < ${bytes}) {
      let line = "INFO [" + comps[rnd(comps.length)] + "] " +
        Array.from({ length: 8 + rnd(8) }, () => words[rnd(words.length)]).join(" ");
      if (i % ${every} === ${every} - 1) {
        line += rnd(2) ? " user " + words[rnd(16)] + "." + words[rnd(16)] + "@example.com"
          : " key AKIA" + Array.from({ length: 16 }, () => upper[rnd(26)]).join("");
      }
      lines.push(line);
      size += line.length + 1;
      i++;
    }
    return lines.join("\\n");`;
}

const timings = [];
for (const [label, bytes] of [["1 MB", 1 << 20], ["10 MB", 10 << 20]]) {
  await check(`diff of a ${label} text draws`, async () => {
    await click("button", "Clear");
    // About 300 redactions in either size.
    const lines = Math.round(bytes / 95);
    await exec(s, `window.__corpus = (() => { ${corpusScript(bytes, Math.round(lines / 300))} })();
      const view = document.querySelector("#paste-input .cm-content").cmTile.root.view;
      view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: window.__corpus }, userEvent: "input.paste" });`);
    await processEnabled(s);
    await click("button", "Process");
    const line = await until("the count", () => countLine(), 120000);
    const total = Number(line.replace("Redactions: total ", ""));
    await settle();
    const runs = [];
    for (let k = 0; k < 3; k++) {
      // Drawn when the rows are in the table and the next frame was painted.
      const ms = await wd("POST", `/session/${s}/execute/async`, {
        script: `const done = arguments[arguments.length - 1];
          const t0 = performance.now();
          ${byText("button", "Diff view")}.click();
          const poll = () => {
            if (document.querySelectorAll("table tbody tr").length > 0) {
              requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - t0)));
            } else setTimeout(poll, 5);
          };
          poll();`,
        args: [],
      });
      runs.push(Math.round(ms));
      if (k === 0) {
        await settle();
        await screenshot(s, `paste-diff-${label.replace(" ", "")}.png`);
      }
      await click("button", "Hide diff");
      await settle();
    }
    const median = [...runs].sort((x, y) => x - y)[1];
    timings.push({ size: label, bytes, redactions: total, firstDrawMs: runs, medianMs: median });
    console.log(`     ${label}: ${total} redactions, first draw of the diff ${runs.join(", ")} ms (median ${median})`);
  });
}
writeFileSync(join(artifacts, "paste-diff-timings.json"), JSON.stringify(timings, null, 2));

await finish(s);
