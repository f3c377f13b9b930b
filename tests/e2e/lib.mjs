// Shared helpers of the end-to-end checks of the real window, driven through WebKitWebDriver
// (W3C WebDriver over HTTP). Each *.e2e.mjs file is one run of the application:
//   node tests/e2e/<name>.e2e.mjs <driver-url> <app-binary> <artifact-dir>
// scripts/e2e.sh starts Xvfb, the driver and a local rules server, and runs every file.
//
// Waiting: every wait polls a state that proves its step happened, up to a deadline. Deadlines
// are written as they suit a quiet machine and multiplied by one factor, HG_E2E_TIMEOUT_SCALE
// (scripts/e2e.sh sets it from CI and the machine's load). A deadline only bounds how long a
// failure takes to show: a passing wait returns as soon as its state is there.
import { execFileSync, spawn } from "node:child_process";
import {
  closeSync, fstatSync, mkdirSync, openSync, readFileSync, readdirSync, readlinkSync, realpathSync, writeFileSync,
} from "node:fs";
import { request } from "node:http";
import { join } from "node:path";

export const [driver, binary, artifacts] = process.argv.slice(2);
mkdirSync(artifacts, { recursive: true });

export const timeScale = Number(process.env.HG_E2E_TIMEOUT_SCALE) > 0 ? Number(process.env.HG_E2E_TIMEOUT_SCALE) : 1;
// A deadline of `ms` on a quiet machine, as it applies on this one.
export const scaled = (ms) => Math.round(ms * timeScale);

// The driver's own limit for a script: the scripts here answer at once or wait on the page.
const SCRIPT_TIMEOUT_MS = 30000;
// No driver command may take longer than this; the longest script timeout a file sets itself
// (five minutes) fits below it.
const DRIVER_ANSWER_MS = 330000;

// One WebDriver command. Plain HTTP rather than fetch(), whose own fixed five-minute limits
// would not follow the scale.
export function wd(method, path, body) {
  const data = body === undefined ? undefined : Buffer.from(JSON.stringify(body));
  const limit = scaled(DRIVER_ANSWER_MS);
  return new Promise((resolve, reject) => {
    const req = request(driver + path, {
      method,
      headers: { "content-type": "application/json", ...(data ? { "content-length": data.length } : {}) },
    }, (res) => {
      const chunks = [];
      res.on("data", (c) => chunks.push(c));
      res.on("error", reject);
      res.on("end", () => {
        clearTimeout(timer);
        let json;
        try {
          json = JSON.parse(Buffer.concat(chunks).toString("utf8"));
        } catch (e) {
          reject(new Error(`${method} ${path}: no JSON answer (${e.message})`));
          return;
        }
        if (res.statusCode < 200 || res.statusCode >= 300) {
          reject(new Error(`${method} ${path}: ${JSON.stringify(json.value)}`));
        } else {
          resolve(json.value);
        }
      });
    });
    const timer = setTimeout(
      () => req.destroy(new Error(`${method} ${path}: the driver did not answer within ${limit} ms`)), limit);
    req.on("error", (e) => {
      clearTimeout(timer);
      reject(e);
    });
    req.end(data);
  });
}

// The capabilities of a session running `app` (the binary, or a wrapper script that starts it).
export function sessionCapabilities(app = binary) {
  return {
    capabilities: {
      alwaysMatch: {
        "webkitgtk:browserOptions": { binary: app, args: ["--automation"] },
        timeouts: { script: scaled(SCRIPT_TIMEOUT_MS) },
      },
    },
  };
}

export async function newSession(app = binary) {
  const value = await wd("POST", "/session", sessionCapabilities(app));
  return value.sessionId;
}

// A fixed pause: only to pace a gesture, and as the poll interval of until(). Everything else
// waits for a state.
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `fn` until it returns a truthy value, which it returns. `timeoutMs` is the deadline on a
// quiet machine (scaled); a call of `fn` still running at the deadline fails the wait too.
export async function until(what, fn, timeoutMs = 20000) {
  const limit = scaled(timeoutMs);
  const end = Date.now() + limit;
  let last;
  while (Date.now() < end) {
    let timer;
    const late = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error("no answer before the deadline")), Math.max(0, end - Date.now()));
    });
    try {
      last = await Promise.race([fn(), late]);
      if (last) return last;
    } catch (e) {
      last = e;
    } finally {
      clearTimeout(timer);
    }
    await sleep(100);
  }
  throw new Error(`timed out after ${limit} ms waiting for ${what} (last: ${last})`);
}

// Starts the application as a user does (no WebDriver), its output going to a log file.
// Returns { app, logTail }: app.kill() ends it, logTail() gives the end of the log, to explain a
// failure. A loaded X server may refuse a new client; an application that ended at once for that
// is started again.
export function startPlainApp(name) {
  const log = join(process.env.HG_E2E_WORK ?? artifacts, `${name}.log`);
  let child;
  let stopped = false;
  let starts = 0;
  const logTail = () =>
    readFileSync(log, "utf8").split("\n").filter((l) => l && !l.includes("dconf")).slice(-20).join("\n");
  const start = () => {
    starts++;
    const fd = openSync(log, "a");
    const from = fstatSync(fd).size;
    child = spawn(binary, [], { stdio: ["ignore", fd, fd] });
    closeSync(fd);
    child.on("exit", () => {
      const said = readFileSync(log).subarray(from).toString("utf8");
      if (!stopped && starts < 5 && said.includes("cannot open display")) start();
    });
  };
  start();
  return {
    app: {
      kill() {
        stopped = true;
        child.kill();
      },
    },
    logTail,
  };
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

// Waits until `rect` of the screen differs from `before` (pixels from screenPixels) and then
// holds still: a native window has drawn its answer to the last input.
export async function screenChanged(rect, before, what = "the screen to change") {
  await until(what, async () => !screenPixels(rect).equals(before));
  await screenSteady(rect, `${what}, drawn`);
}

// The WCAG contrast ratio of the first element matching `css` whose text starts with `text`:
// its computed text colour against the backgrounds behind it, each turned into the sRGB
// pixel the page draws (a canvas reads back any colour syntax) and laid over the one below.
// Returns { ratio, color, background }.
export async function contrastRatio(s, css, text = "") {
  const r = await exec(s, `const [css, text] = arguments;
    const el = [...document.querySelectorAll(css)].find((e) => e.textContent.trim().startsWith(text));
    if (!el) return null;
    const ctx = document.createElement("canvas").getContext("2d", { willReadFrequently: true });
    const rgba = (colour) => {
      ctx.clearRect(0, 0, 1, 1);
      ctx.fillStyle = colour;
      ctx.fillRect(0, 0, 1, 1);
      const [r, g, b, a] = ctx.getImageData(0, 0, 1, 1).data;
      return [r, g, b, a / 255];
    };
    const over = (top, below) => top.slice(0, 3).map((c, i) => c * top[3] + below[i] * (1 - top[3])).concat(1);
    const layers = [];
    for (let e = el; e; e = e.parentElement) layers.push(getComputedStyle(e).backgroundColor);
    let bg = [255, 255, 255, 1];  // the view's own white below the page
    for (const colour of layers.reverse()) bg = over(rgba(colour), bg);
    const fg = over(rgba(getComputedStyle(el).color), bg);
    return { fg, bg, color: getComputedStyle(el).color, layers };`, [css, text]);
  if (!r) throw new Error(`no ${css} starting with "${text}"`);
  const lum = (rgb) => {
    const [R, G, B] = rgb.slice(0, 3).map((v) => {
      const c = v / 255;
      return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * R + 0.7152 * G + 0.0722 * B;
  };
  const [hi, lo] = [lum(r.fg), lum(r.bg)].sort((a, b) => b - a);
  const hex = (rgb) => "#" + rgb.slice(0, 3).map((v) => Math.round(v).toString(16).padStart(2, "0")).join("");
  return { ratio: (hi + 0.05) / (lo + 0.05), color: `${r.color} = ${hex(r.fg)}`, background: hex(r.bg) };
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

// Whether the Process button is enabled. The page takes a box's new text at its next render, so
// a press is safe once this holds.
export const processIsEnabled = (s) => exec(s, `return [...document.querySelectorAll("button")]
  .some((b) => b.textContent.trim() === "Process" && !b.disabled)`);
export const processEnabled = (s) => until("Process enabled", () => processIsEnabled(s));

// From now on counts the page's bridge calls still unanswered, in window.__calls.
export async function countBridgeCalls(s) {
  await exec(s, `const h = window.webkit.messageHandlers.hushgrain;
    if (window.__calls === undefined) {
      window.__calls = 0;
      const post = h.postMessage.bind(h);
      h.postMessage = (m) => {
        window.__calls++;
        return post(m).finally(() => window.__calls--);
      };
    }`);
}

// Waits until every bridge call of the page (counted since countBridgeCalls) has its answer and
// the page has drawn twice since, so that what the answers set off has started too: a marker
// for "the page does nothing more now". Whatever the page sent before it comes first.
export async function bridgeQuiet(s, what = "the page's bridge calls answered") {
  await until(what, () => exec(s, `return new Promise((done) =>
    requestAnimationFrame(() => requestAnimationFrame(() => done(window.__calls === 0))))`));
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

// A new application with its page loaded; `app` as for newSession().
export async function startApp(app = binary) {
  const s = await newSession(app);
  await until("the page", async () => (await exec(s, "return document.readyState")) === "complete");
  return s;
}
