// The window never stays without its page: when the page's web process dies, or the page stops
// answering for long, the application loads the page afresh in a new web process, says why in
// one line on standard error, and keeps running.
//
// WebKit ends a WebDriver session whose page's web process has gone (the driver then answers
// "session deleted because of page crash or hang"), while the application lives on. So the
// page is reached again through a second driver attached to the same application process
// (WebKitWebDriver --target, at the inspector address the first driver gave the application).
import { strict as assert } from "node:assert";
import { execFileSync, spawn } from "node:child_process";
import { readFileSync, readdirSync, realpathSync } from "node:fs";

import { binary, check, driver, exec, finish, sleep, startApp, until, wd } from "./lib.mjs";

const driverLog = `${process.env.HG_E2E_WORK}/driver.log`;
const logLines = (what) => readFileSync(driverLog, "utf8").split("\n").filter((l) => l.startsWith(what));

const pids = () => readdirSync("/proc").filter((n) => /^\d+$/.test(n));
const read = (path) => {
  try {
    return readFileSync(path, "utf8");
  } catch {
    return ""; // gone, or not ours
  }
};
const parentOf = (pid) => read(`/proc/${pid}/stat`).split(") ")[1]?.split(" ")[1];
const alive = (pid) => read(`/proc/${pid}/stat`) !== "" && !/\) Z /.test(read(`/proc/${pid}/stat`));

// The application process this file's driver started: our binary, child of the driver that
// listens on this run's port.
function appProcess() {
  const want = realpathSync(binary);
  const port = new URL(driver).port;
  return pids().find((p) => {
    try {
      return realpathSync(`/proc/${p}/exe`) === want && read(`/proc/${parentOf(p)}/cmdline`).includes(`--port=${port}`);
    } catch {
      return false;
    }
  });
}
// The application's running web process (WebKit names its thread "WebKitWebProcess", cut to 15
// bytes). An ended one stays listed until the application reaps it, which on a busy machine
// can come after the new one has started.
const webProcess = (app) =>
  pids().find((p) => read(`/proc/${p}/comm`).startsWith("WebKitWebProces") && parentOf(p) === app && alive(p));

// A second driver attached to the running application; answers its URL and a stop function.
async function attach(app) {
  const target = read(`/proc/${app}/environ`).split("\0").find((l) => l.startsWith("WEBKIT_INSPECTOR_SERVER="));
  assert.ok(target, "the application has an inspector address");
  const port = Number(new URL(driver).port) + 1000;
  const d = spawn("WebKitWebDriver", [`--port=${port}`, `--target=${target.split("=")[1]}`], { stdio: "ignore" });
  const url = `http://127.0.0.1:${port}`;
  await until("the second driver", async () => (await fetch(`${url}/status`)).ok, 10000);
  return { url, stop: () => d.kill() };
}

// Asks `url`'s driver for a session on the running application and, through the page's bridge,
// for rule_info; answers the rule total, or throws.
async function ruleInfoThrough(url) {
  const call = async (method, path, body) => {
    const res = await fetch(url + path, { method, headers: { "content-type": "application/json" }, body: body && JSON.stringify(body) });
    const json = await res.json();
    if (!res.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  };
  const { sessionId } = await call("POST", "/session", { capabilities: { alwaysMatch: {} } });
  try {
    const answer = await call("POST", `/session/${sessionId}/execute/async`, {
      script: `const done = arguments[0];
        if (document.readyState !== "complete" || window.__recoveryMark) return done(null);
        window.webkit.messageHandlers.hushgrain.postMessage(JSON.stringify({ cmd: "rule_info", args: {} }))
          .then((t) => done(JSON.parse(t).total), () => done(null));`,
      args: [],
    });
    if (typeof answer !== "number") throw new Error(`no answer yet: ${answer}`);
    return answer;
  } finally {
    // Ends the automation session only; the application keeps running.
    await call("DELETE", `/session/${sessionId}`).catch(() => {});
  }
}

// Ends the page the way `how` says, then waits until a fresh page answers rule_info (asked
// through `ask`, which answers the rule total or throws) in the same application process,
// within `withinMs` of the end.
async function recovers(app, how, ask, reasonLine, withinMs) {
  const before = logLines("page lost").length;
  const oldWeb = webProcess(app);
  assert.ok(oldWeb, "the application has a web process");
  const t0 = Date.now();
  await how(oldWeb);
  await until("the reason on standard error", async () => logLines("page lost").length === before + 1, withinMs);
  assert.equal(logLines("page lost").at(-1), reasonLine);
  const total = await until("the reloaded page answering rule_info", ask, Math.max(1000, withinMs - (Date.now() - t0)));
  console.log(`     page back and answering after ${Date.now() - t0} ms`);
  assert.ok(total > 0);
  assert.ok(alive(app), "the same application process runs on");
  // The old process has ended (or is ending): the one that answered is new.
  await until("the old web process to end", async () => !alive(oldWeb), 10000);
  assert.ok(webProcess(app), "a new web process serves the page");
}

let s = await startApp();
let app = appProcess();

await check("after SIGKILL of the web process the page is back and answers rule_info within 10 s", async () => {
  assert.ok(app, "the application process");
  // A mark the fresh page will not have.
  await exec(s, "window.__recoveryMark = 1; return 1");
  const second = await attach(app);
  try {
    await recovers(app, (web) => process.kill(Number(web), "SIGKILL"), () => ruleInfoThrough(second.url),
      "page lost (the web process crashed): loading it again", 10000);
  } finally {
    second.stop();
  }
  // WebKit ended the session with the page's process; the driver says so.
  await assert.rejects(exec(s, "return 1"), /invalid session id/);
});

// The application keeps running without a session: end it before the next one starts.
function endApp(pid) {
  if (pid && alive(pid)) process.kill(Number(pid), "SIGTERM");
  return until("the application to end", async () => !alive(pid), 10000);
}

await check("a page that stops answering is loaded afresh after 30 s", async () => {
  await endApp(app);
  s = await startApp();
  app = appProcess();
  await exec(s, "window.__recoveryMark = 1; return 1");
  // The web process stays up but its page never answers again.
  await exec(s, "setTimeout(() => { for (;;); }, 500); return 1");
  // WebKit notices a page that does not answer only when it hands it something that waits for
  // an answer, such as a key press (not a pointer move): Shift is pressed now and then, as a
  // user waiting for the window might.
  let asking = true;
  const keepAsking = (async () => {
    while (asking) {
      execFileSync("xdotool", ["key", "shift"]);
      await sleep(200);
    }
  })();
  const second = await attach(app);
  try {
    await recovers(app, async () => {}, () => ruleInfoThrough(second.url),
      "page lost (the page did not answer for 30 s): loading it again", 60000);
  } finally {
    asking = false;
    await keepAsking;
    second.stop();
  }
  // Ending the page's process ends the session too.
  await assert.rejects(exec(s, "return 1"), /invalid session id/);
});

await endApp(app);
await finish(null);
