// The Rules screen: the built-in rule set, then the same screen after a rule pack was applied.
import { strict as assert } from "node:assert";

import {
  bridgeQuiet, check, contrastRatio, countBridgeCalls, exec, finish, invoke, screenshot, settled, startApp, syncRulePack, until, wd,
} from "./lib.mjs";

// An offline start syncs nothing, so the native side keeps its 31 built-in rules until this
// file applies the pack itself. Local storage lasts for the whole e2e run: switch, then restart.
let s = await startApp();
await exec(s, "localStorage.setItem('offline', '1')");
await wd("DELETE", `/session/${s}`);
s = await startApp();

async function find(xpath) {
  const el = await wd("POST", `/session/${s}/element`, { using: "xpath", value: xpath });
  return Object.values(el)[0];
}
const click = async (xpath) => wd("POST", `/session/${s}/element/${await find(xpath)}/click`, {});
const tab = (name) => click(`//button[@role='tab' and normalize-space()='${name}']`);
const isDark = () => exec(s, "return document.documentElement.classList.contains('dark')");

// Each row as [#, name, priority, source, badge colour, badge border colour].
const table = () =>
  exec(s, `const t = document.querySelector('[data-screen="rules"] table');
    if (!t) return null;
    return [...t.querySelectorAll("tr")].map((r) => {
      const cells = [...r.querySelectorAll("th, td")].map((c) => c.textContent);
      const badge = r.querySelector("td span");
      if (!badge) return cells;
      const st = getComputedStyle(badge);
      return [...cells, st.color, st.borderTopColor];
    });`);

// Tailwind's purple sits near hue 300 in OKLCH; the muted foreground is a blue-grey near 257.
function hue(colour) {
  const m = /oklch\(\s*[\d.]+%?\s+([\d.]+)\s+([\d.]+)/.exec(colour);
  assert.ok(m, `an OKLCH colour: ${colour}`);
  return { chroma: +m[1], hue: +m[2] };
}
const isPurple = (colour) => {
  const { chroma, hue: h } = hue(colour);
  return chroma > 0.15 && h > 285 && h < 320;
};

async function shots(name) {
  const original = await isDark();
  for (const theme of ["light", "dark"]) {
    if ((await isDark()) !== (theme === "dark")) {
      await exec(s, "document.querySelector('button[role=switch]').click()");
      await until("theme", async () => (await isDark()) === (theme === "dark"));
    }
    await settled(s);
    await screenshot(s, `${name}-${theme}.png`);
  }
  if ((await isDark()) !== original) await exec(s, "document.querySelector('button[role=switch]').click()");
}

await check("started offline", async () => {
  await until("footer", () => exec(s, "return document.querySelector('footer')?.textContent.includes('Offline mode')"));
});

// Small text needs 4.5:1 against its background (WCAG AA), the orange offline toggle too.
await check("the orange offline toggle reads at 4.5:1 in both themes", async () => {
  const original = await isDark();
  const low = [];
  for (const theme of ["light", "dark"]) {
    if ((await isDark()) !== (theme === "dark")) {
      await exec(s, "document.querySelector('button[role=switch]').click()");
      await until("theme", async () => (await isDark()) === (theme === "dark"));
    }
    await settled(s);
    const c = await contrastRatio(s, 'button[title="Hard offline mode: block all network calls"]');
    console.log(`     offline toggle, ${theme}: ${c.ratio.toFixed(2)}:1, ${c.color} on ${c.background}`);
    if (c.ratio < 4.5) low.push(`${theme}: ${c.ratio.toFixed(2)}:1`);
  }
  if ((await isDark()) !== original) await exec(s, "document.querySelector('button[role=switch]').click()");
  assert.deepEqual(low, []);
});

await check("31 built-in rules in the order they are applied", async () => {
  await until("the tabs", () => exec(s, "return !!document.querySelector('[role=tab]')"));
  await tab("Rules");
  const rows = await until("the table", table);
  assert.equal(await exec(s, `return document.querySelector('[data-screen="rules"] h2').textContent`), "Rules (view only)");
  assert.deepEqual(rows[0], ["#", "Name", "Priority", "Source"]);
  const listed = (await invoke(s, "list_rules")).ok.rules;
  assert.equal(listed.length, 31);
  assert.equal(rows.length, 32);
  rows.slice(1).forEach((r, i) => {
    assert.deepEqual(r.slice(0, 4), [String(i + 1), listed[i].name, String(listed[i].priority), "built-in"]);
    assert.ok(!isPurple(r[4]), `row ${i + 1} badge ${r[4]}`);
  });
});
await shots("rules-built-in");

await check("an applied rule pack shows when the screen is shown again", async () => {
  await countBridgeCalls(s);
  const r = await syncRulePack(s);
  assert.equal(r.err, undefined);
  assert.equal(r.ok.applied, true);
  // Read once per showing: the open screen keeps the old list, also once the page has had the
  // answer of every call it made meanwhile.
  await bridgeQuiet(s);
  assert.equal((await table()).length, 32);
  await tab("Streams");
  await until("streams", () => exec(s, `return !!document.querySelector('[data-screen="streams"]')`));
  await tab("Rules");
  const rows = await until("the new table", async () => ((await table())?.length === 34 ? table() : null));
  const listed = (await invoke(s, "list_rules")).ok.rules;
  const custom = rows.slice(1).filter((row) => row[3] === "custom");
  assert.deepEqual(custom.map((row) => row[1]), listed.filter((e) => e.source === "custom").map((e) => e.name));
  assert.equal(custom.length, 2);
  for (const row of rows.slice(1)) {
    assert.equal(isPurple(row[4]), row[3] === "custom", `${row[1]} text ${row[4]}`);
    assert.equal(isPurple(row[5]), row[3] === "custom", `${row[1]} border ${row[5]}`);
  }
  assert.deepEqual(rows.slice(1).map((row) => row[1]), listed.map((e) => e.name));
  // Bring the first custom row into view for the pictures.
  await exec(s, `[...document.querySelectorAll('[data-screen="rules"] td span')]
    .find((b) => b.textContent === "custom").scrollIntoView({ block: "center" })`);
});
await shots("rules-custom");

await exec(s, "localStorage.setItem('offline', '0')");
await finish(s);
