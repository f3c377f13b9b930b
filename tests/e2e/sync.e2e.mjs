// The page's rule sync and heartbeat against the run's local rules server, which the page
// reaches at its built-in address and which logs every heartbeat body as one line.
import { strict as assert } from "node:assert";
import { chmodSync, existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import {
  binary, bridgeQuiet, check, countBridgeCalls, exec, finish, screenshot, settled, startApp, text, until, wd,
} from "./lib.mjs";

const PACK_VERSION = "2026.12.1";  // tools/rules_server/sample-pack.json
const PACK_COUNTS = "Rules loaded: 33 (custom: 2)";
const TOGGLE = `[title="Hard offline mode: block all network calls"]`;

// Every member of a heartbeat in its fixed order; null marks a leaf.
const SHAPE = {
  device_id: null, app_version: null, platform: null, os_version: null, locale: null,
  timezone_offset: null,
  telemetry: {
    synced_at: null,
    ruleset: { hash: null, custom_count: null, latest_custom_rule_created_at: null },
    engine: { scanner_status: null, queue_depth: null, avg_latency_ms: null },
    stats: { detections_total: null, detections_by_tag: null },
    perf: { cpu_pct_p95: null, throughput_fpm: null },
    health: { last_error_code: null },
    meta: { trigger: null },
  },
};

function assertShape(value, shape, where = "body") {
  assert.deepEqual(Object.keys(value), Object.keys(shape), `member order of ${where}`);
  for (const [k, sub] of Object.entries(shape)) if (sub) assertShape(value[k], sub, k);
}

// Heartbeat lines as the server received them; other files of this run wrote lines before us.
const lines = () => {
  const file = process.env.HG_E2E_HEARTBEATS;
  return existsSync(file) ? readFileSync(file, "utf8").split("\n").filter(Boolean) : [];
};
let mark = 0;
// Heartbeats, and the test's markers ({"marker": NAME}) among them.
const beatsSince = (from) => lines().slice(from).map((l) => JSON.parse(l));
const pageBeats = (beats) => beats.filter((b) => !b.marker);
const triggers = (beats) => beats.map((b) => (b.marker ? `marker ${b.marker}` : b.telemetry.meta.trigger));
// Native rule-pack requests, from the server's own log: "GET /api/v1/rules -> 200".
const packRequests = () =>
  readFileSync(process.env.HG_E2E_RULES_LOG, "utf8").match(/^GET \/api\/v1\/rules -> \d+$/gm) ?? [];
const footer = (s) => text(s, "footer");
const click = (s, css) => exec(s, "document.querySelector(arguments[0]).click()", [css]);
// A fresh window may hold its text before its first paint: wait for it to settle first.
async function shot(s, name) {
  await settled(s);
  await screenshot(s, name);
}

const SYNC_URL = `${process.env.HG_E2E_RULES_BASE}/api/client/sync`;
// Shows that the page sends nothing more for now: once the page is quiet (lib's bridgeQuiet),
// a marker goes to the server the way a heartbeat goes. Whatever the page sent before arrives
// first.
async function markerAfterPage(s, name) {
  await bridgeQuiet(s);
  const sent = await exec(s, `return fetch(arguments[0], { method: "POST", headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ marker: arguments[1] }) }).then((r) => r.ok)`, [SYNC_URL, name]);
  assert.equal(sent, true, `the marker ${name} accepted`);
  await until(`the marker ${name} at the server`, async () => lines().some((l) => JSON.parse(l).marker === name));
}

async function restart(s, app = binary) {
  await wd("DELETE", `/session/${s}`);
  return startApp(app);
}

// The web view reports the C library's locale as its language: "C" under C.UTF-8.
const cLocaleApp = join(process.env.HG_E2E_WORK, "app-in-c-locale.sh");
writeFileSync(cLocaleApp, `#!/bin/sh\nexec env -u LC_ALL -u LANGUAGE LANG=C.UTF-8 '${binary}' "$@"\n`);
chmodSync(cLocaleApp, 0o755);
// A language the page reports as it is; anything else (the C library's names) as "en-US".
const reportedLocale = (language) =>
  /^[a-z]{2,3}(-[A-Za-z0-9]{2,8})*$/.test(language) ? language : "en-US";

// Local storage is shared by every file of the run: start online.
mark = lines().length;
let s = await startApp();
if ((await exec(s, "return localStorage.getItem('offline')")) === "1") {
  await exec(s, "localStorage.setItem('offline', '0')");
  s = await restart(s);
}

let deviceId;
await check("the first start syncs: the footer shows the pack's counts", async () => {
  await until("pack counts", async () => (await footer(s)).includes(PACK_COUNTS));
  assert.match(await footer(s), /• Online/);
  assert.equal(await exec(s, "return localStorage.getItem('rulesEtag')") !== null, true);
});
await shot(s, "sync-online.png");

await check("startup and rules_applied heartbeats in their fixed member order", async () => {
  const beats = await until("heartbeats", async () => {
    const b = beatsSince(mark);
    const t = triggers(b);
    // The version change restarts the timer with a second startup.
    return t.includes("rules_applied") && t.filter((x) => x === "startup").length >= 2 ? b : null;
  });
  const env = await exec(s, `return [localStorage.getItem("deviceId"), navigator.platform || "unknown",
    navigator.userAgent || "unknown", navigator.language, new Date().getTimezoneOffset()]`);
  env[3] = reportedLocale(env[3]);
  deviceId = env[0];
  assert.ok(deviceId && deviceId !== "unknown-device");
  for (const b of beats) {
    assertShape(b, SHAPE);
    assert.deepEqual([b.device_id, b.platform, b.os_version, b.locale, b.timezone_offset], env);
    assert.equal(b.app_version, "0.1.0");
    assert.deepEqual(b.telemetry.engine, { scanner_status: "idle", queue_depth: 0, avg_latency_ms: 0 });
    assert.ok(Math.abs(b.telemetry.synced_at - Date.now()) < 120_000);
  }
  const applied = beats.find((b) => b.telemetry.meta.trigger === "rules_applied");
  assert.deepEqual(applied.telemetry.ruleset, {
    hash: PACK_VERSION, custom_count: 2, latest_custom_rule_created_at: null,
  });
  // The restarted timer's startup beat reports the pack. It and rules_applied leave together
  // on two connections: the server may get them in either order.
  assert.ok(beats.some((b) => b.telemetry.meta.trigger === "startup" && b.telemetry.ruleset.hash === PACK_VERSION),
    JSON.stringify(beats.map((b) => [b.telemetry.meta.trigger, b.telemetry.ruleset.hash])));
  await countBridgeCalls(s);
  await markerAfterPage(s, "started");
  mark = lines().length;
});

await check("hard offline mode sends nothing more", async () => {
  const requests = packRequests().length;
  await countBridgeCalls(s);
  mark = lines().length;
  await click(s, TOGGLE);
  await until("offline footer", async () => (await footer(s)).includes("• Offline mode"));
  await shot(s, "sync-offline.png");
  await markerAfterPage(s, "offline");
  assert.deepEqual(triggers(beatsSince(mark)), ["marker offline"]);
  assert.equal(packRequests().length, requests);
  assert.equal(await exec(s, "return localStorage.getItem('offline')"), "1");
  mark = lines().length;
});

await check("back online: a sync (not modified now) and a startup heartbeat", async () => {
  const requests = packRequests().length;
  await click(s, TOGGLE);
  const beats = await until("startup heartbeat", async () => {
    const b = beatsSince(mark);
    return b.length ? b : null;
  });
  await until("the pack request", async () => packRequests().length > requests);
  // The native side applied the pack in this process, so it asks conditionally now.
  assert.equal(packRequests().at(-1), "GET /api/v1/rules -> 304");
  assert.equal(beats[0].telemetry.meta.trigger, "startup");
  assert.equal(beats[0].telemetry.ruleset.hash, PACK_VERSION);
  // No second beat follows the start-up one.
  await markerAfterPage(s, "online");
  assert.deepEqual(triggers(beatsSince(mark)), ["startup", "marker online"]);
  assert.ok((await footer(s)).includes(`${PACK_COUNTS} • Online`));
  mark = lines().length;
});

await check("a restart reuses the device id and applies the pack again; the C locale is sent as en-US", async () => {
  s = await restart(s, cLocaleApp);
  const beats = await until("heartbeats after the restart", async () => {
    const b = pageBeats(beatsSince(mark));
    return triggers(b).includes("rules_applied") ? b : null;
  });
  assert.deepEqual([...new Set(beats.map((b) => b.device_id))], [deviceId]);
  const language = await exec(s, "return navigator.language");
  assert.equal(reportedLocale(language), "en-US", `the window's language under C.UTF-8: ${language}`);
  assert.deepEqual([...new Set(beats.map((b) => b.locale))], ["en-US"]);
  assert.equal(await exec(s, "return localStorage.getItem('deviceId')"), deviceId);
  // The stored tag goes with the request, yet the fresh process fetches unconditionally:
  // the pack is applied again rather than leaving the built-in rules active.
  await until("pack counts after the restart", async () => (await footer(s)).includes(PACK_COUNTS));
});

await check("the dark theme shows the synced frame", async () => {
  const dark = await exec(s, "return document.documentElement.classList.contains('dark')");
  await click(s, "button[role=switch]");
  await until("theme flip", async () =>
    (await exec(s, "return document.documentElement.classList.contains('dark')")) !== dark);
  await shot(s, dark ? "sync-light.png" : "sync-dark.png");
  await click(s, "button[role=switch]");  // leave the theme as the run found it
});

await finish(s);
