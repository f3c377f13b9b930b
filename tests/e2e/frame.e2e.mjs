// The window, the page frame and the command bridge.
import { strict as assert } from "node:assert";
import { appendFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import {
  check, exec, finish, invoke, nativeWindowSize, newSession, readPositions, screenshot, syncRulePack, text, until,
  wd,
} from "./lib.mjs";

let s = await newSession();
await until("the page", async () => (await exec(s, "return document.readyState")) === "complete");

await check("window titled hushgrain-client, 800 by 600", async () => {
  const [w, h] = await until("the native window", async () => nativeWindowSize());
  assert.equal(w, 800);
  assert.equal(h, 600);
});
await check("header", async () => {
  assert.equal(await until("h1", () => text(s, "h1")), "Hushgrain Client");
});
await check("footer shows the rule counts of the pack synced at start", async () => {
  await until("rule counts", async () => (await text(s, "footer")).includes("Rules loaded: 33 (custom: 2)"));
});
await check("redact through the real bridge", async () => {
  const r = await invoke(s, "redact", { input: "key sk_live_abcdefgh12 for me@x.org" });
  assert.deepEqual(r.ok, { redacted: "key <SECRET> <EMAIL>", total: 2 });
  assert.deepEqual(r.keys, ["redacted", "total"]);  // as the page sees the answer
});
await check("unknown command", async () => {
  assert.equal((await invoke(s, "nope")).err, "Command nope not found");
});
await check("ungranted plugin command", async () => {
  const r = await invoke(s, "plugin:window|set_size", { value: { width: 10, height: 10 } });
  assert.equal(r.err, "Command plugin:window|set_size not allowed by ACL");
});
await check("granted event listen and the app's name", async () => {
  const r = await invoke(s, "plugin:event|listen", { event: "stream:line", target: { kind: "Any" }, handler: 99 });
  assert.equal(typeof r.ok, "number");
  assert.equal((await invoke(s, "plugin:app|name")).ok, "hushgrain-client");
  assert.equal((await invoke(s, "plugin:app|version")).ok, "0.1.0");
});
await check("page served without a content security policy, root gives the document", async () => {
  const r = await exec(s, `return fetch("/").then(async (res) => [res.status, res.headers.get("content-security-policy"), (await res.text()).includes('id="root"')])`);
  assert.deepEqual(r, [200, null, true]);
});
await check("rule pack fetched, verified and merged through the real bridge", async () => {
  const r = await syncRulePack(s);
  assert.equal(r.err, undefined);
  assert.equal(r.ok.applied, true);
  assert.equal(r.ok.version, "2026.12.1");
  assert.deepEqual((await invoke(s, "rule_info")).ok, { custom: 2, total: 33 });
  assert.equal((await invoke(s, "redact", { input: "see TICKET-1234" })).ok.redacted, "see <TICKET>");
});
await check("a followed log file sends redacted lines, then its end", async () => {
  // Listen the way the page's bridge does, with a handler id of our own.
  await exec(s, `window.__got = [];
    const ipc = window.__HUSHGRAIN_IPC__, orig = ipc.dispatch.bind(ipc);
    ipc.dispatch = (h, m) => (h >= 4242 ? window.__got.push(m) : orig(h, m));`);
  for (const [event, handler] of [["stream:line", 4242], ["stream:ended", 4243]]) {
    assert.equal(typeof (await invoke(s, "plugin:event|listen", { event, target: { kind: "Any" }, handler })).ok, "number");
  }
  const log = join(process.env.HG_E2E_WORK, "app.log");
  writeFileSync(log, "existing line\n");
  const id = (await invoke(s, "start_tail", { path: log })).ok;
  assert.match(id, /^tail-\d+-\d+$/);
  await until("the worker at the file's end", () => readPositions(log).includes(statSync(log).size));
  appendFileSync(log, "password: hunter22\n");
  const got = await until("the line event", async () => {
    const g = await exec(s, "return window.__got");
    return g.length ? g : null;
  });
  assert.deepEqual(got[0], { event: "stream:line", id: got[0].id, payload: { id, line: "password:<SECRET>\n" } });
  assert.equal((await invoke(s, "stop_tail", { id })).ok, true);
  await until("stream:ended", async () => (await exec(s, "return window.__got")).some((m) => m.event === "stream:ended" && m.payload.id === id));
});
await screenshot(s, "main-window.png");

await check("theme choice survives a restart", async () => {
  const before = await exec(s, "return document.documentElement.classList.contains('dark')");
  await exec(s, "document.querySelector('button[role=switch]').click()");
  await until("theme flip", async () => (await exec(s, "return document.documentElement.classList.contains('dark')")) !== before);
  await wd("DELETE", `/session/${s}`);
  s = await newSession();
  await until("the page again", async () => (await exec(s, "return document.readyState")) === "complete");
  await until("h1 again", () => text(s, "h1"));
  assert.equal(await exec(s, "return document.documentElement.classList.contains('dark')"), !before);
  assert.equal(await exec(s, "return localStorage.getItem('theme')"), before ? "light" : "dark");
  await screenshot(s, "after-restart.png");
});
await check("narrow window shows the Go to select", async () => {
  await wd("POST", `/session/${s}/window/rect`, { width: 520, height: 600 });
  await until("navSelect", async () => (await exec(s, "return !!document.getElementById('navSelect')")));
  await screenshot(s, "narrow-window.png");
});

await finish(s);
