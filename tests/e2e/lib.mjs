// Shared helpers of the end-to-end checks of the real window, driven through WebKitWebDriver
// (W3C WebDriver over HTTP). Each *.e2e.mjs file is one run of the application:
//   node tests/e2e/<name>.e2e.mjs <driver-url> <app-binary> <artifact-dir>
// scripts/e2e.sh starts Xvfb, the driver and a local rules server, and runs every file.
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, readdirSync, readlinkSync, realpathSync, writeFileSync } from "node:fs";
import { join } from "node:path";

export const [driver, binary, artifacts] = process.argv.slice(2);
mkdirSync(artifacts, { recursive: true });

export async function wd(method, path, body) {
  const res = await fetch(driver + path, {
    method,
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await res.json();
  if (!res.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
  return json.value;
}

export async function newSession() {
  const value = await wd("POST", "/session", {
    capabilities: {
      alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation"] } },
    },
  });
  return value.sessionId;
}

// A fixed pause: only where time passing is what a check is about, and as the poll interval of
// until(). Everything else waits for a condition.
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function until(what, fn, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what} (last: ${last})`);
}

// Read positions of every descriptor that any process of ours holds open on `path`: the tail
// worker's progress through a followed file.
export function readPositions(path) {
  const want = realpathSync(path);
  const out = [];
  for (const pid of readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    let fds;
    try {
      fds = readdirSync(`/proc/${pid}/fd`);
    } catch {
      continue; // not ours, or gone
    }
    for (const fd of fds) {
      try {
        if (readlinkSync(`/proc/${pid}/fd/${fd}`) !== want) continue;
        const pos = /^pos:\s*(\d+)/m.exec(readFileSync(`/proc/${pid}/fdinfo/${fd}`, "utf8"));
        if (pos) out.push(Number(pos[1]));
      } catch {
        // closed since the directory was read
      }
    }
  }
  return out;
}

// Waits until the page runs no animation or transition and has drawn twice since.
export async function settled(s) {
  await until("the page's animations to end", () => exec(s, "return document.getAnimations().length === 0"));
  await wd("POST", `/session/${s}/execute/async`, {
    script: "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));",
    args: [],
  });
}

// The X server's pixels of `rect` ({x, y, w, h}, on the root window).
export function screenPixels(rect) {
  return execFileSync("import", ["-window", "root", "-crop", `${rect.w}x${rect.h}+${rect.x}+${rect.y}`, "+repage", "rgb:-"], {
    maxBuffer: 64 << 20,
  });
}

// Whether `rect` of the screen shows more than one colour: a window whose page has not drawn
// yet is one plain colour, and holds still too.
export function screenDrawn(rect) {
  const px = screenPixels(rect);
  for (let i = 3; i + 2 < px.length; i += 3) {
    if (px[i] !== px[0] || px[i + 1] !== px[1] || px[i + 2] !== px[2]) return true;
  }
  return false;
}

// Waits until `rect` of the screen holds still: the same pixels in `times` grabs in a row.
export async function screenSteady(rect, what = "the screen to hold still", times = 3) {
  let last = screenPixels(rect);
  let same = 0;
  await until(what, async () => {
    const now = screenPixels(rect);
    same = now.equals(last) ? same + 1 : 0;
    last = now;
    return same >= times;
  });
}

// Gives the keyboard focus to X window `id` and waits until it has it.
export async function focusWindow(id) {
  await until(`the focus on ${id}`, async () => {
    execFileSync("xdotool", ["windowfocus", id]);
    return Number(execFileSync("xdotool", ["getwindowfocus"], { encoding: "utf8" }).trim()) === Number(id);
  });
}

// Calls a command through the page's bridge, as the page itself does.
export async function invoke(s, cmd, args = {}) {
  return wd("POST", `/session/${s}/execute/async`, {
    script: `const done = arguments[arguments.length - 1];
      window.webkit.messageHandlers.hushgrain.postMessage(JSON.stringify({cmd: arguments[0], args: arguments[1]}))
        .then((t) => JSON.parse(t))
        .then((v) => done({ ok: v, keys: v && typeof v === "object" ? Object.keys(v) : null }),
              (e) => done({ err: e.message }));`,
    args: [cmd, args],
  });
}

// The Paste & Redact boxes are editors that draw only the lines in view: their whole text is
// read from, and set through, the editor behind the box (found from its DOM, as the editor's
// own lookup does). Setting it is one edit, as a paste is.
const EDITOR = `const box = document.getElementById(arguments[0]);
  const c = box && box.querySelector(".cm-content");
  const view = c && c.cmTile && c.cmTile.root && c.cmTile.root.view;`;
export async function boxText(s, id) {
  return exec(s, `${EDITOR} return view ? view.state.doc.toString() : null;`, [id]);
}
export async function setBoxText(s, id, value) {
  await exec(s, `${EDITOR}
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: arguments[1] }, userEvent: "input.paste" });`, [id, value]);
}

export async function text(s, css) {
  const el = await wd("POST", `/session/${s}/element`, { using: "css selector", value: css });
  return wd("GET", `/session/${s}/element/${Object.values(el)[0]}/text`);
}

export async function exec(s, script, args = []) {
  return wd("POST", `/session/${s}/execute/sync`, { script, args });
}

export async function screenshot(s, name) {
  const png = await wd("GET", `/session/${s}/screenshot`);
  const file = join(artifacts, name);
  writeFileSync(file, Buffer.from(png, "base64"));
  // The X server's own picture of the screen, with the window frame and menu bar.
  const xfile = join(artifacts, "x-" + name);
  try {
    execFileSync("import", ["-window", "root", xfile]);
    console.log(`screenshots: ${file}, ${xfile}`);
  } catch {
    console.log(`screenshot: ${file}`);
  }
}

export function nativeWindowSize() {
  // GTK also makes a hidden 10x10 window with the same title; take the largest.
  const tree = execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" });
  const sizes = [...tree.matchAll(/"hushgrain-client".*?(\d+)x(\d+)\+/g)].map((m) => [+m[1], +m[2]]);
  sizes.sort((a, b) => b[0] * b[1] - a[0] * a[1]);
  return sizes[0];
}

export const results = [];
export async function check(name, fn) {
  try {
    await fn();
    results.push(["ok", name]);
    console.log(`ok   ${name}`);
  } catch (e) {
    results.push(["FAIL", name]);
    console.log(`FAIL ${name}\n     ${e.message}`);
  }
}

// Asks the native side, through the page's bridge, to fetch and apply the run's rule pack.
export async function syncRulePack(s) {
  const base = process.env.HG_E2E_RULES_BASE;
  return invoke(s, "sync_rules", {
    rulesUrl: `${base}/api/v1/rules`, jwksUrl: `${base}/.well-known/jwks.json`, etag: null,
  });
}

// Ends the run: the session is closed, the summary printed and the exit status set.
export async function finish(s) {
  if (s) await wd("DELETE", `/session/${s}`).catch(() => {});
  const failed = results.filter(([r]) => r !== "ok").length;
  console.log(`${results.length - failed}/${results.length} checks passed`);
  process.exit(failed ? 1 : 0);
}

// A new application with its page loaded.
export async function startApp() {
  const s = await newSession();
  await until("the page", async () => (await exec(s, "return document.readyState")) === "complete");
  return s;
}
