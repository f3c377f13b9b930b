// The window's GTK parts follow the page's theme: the menu bar turns dark with the page's
// theme switch and light again, through GTK's dark-variant preference.
import { strict as assert } from "node:assert";
import { execFileSync } from "node:child_process";

import { check, exec, finish, screenPixels, screenshot, settled, startApp, until, wd } from "./lib.mjs";

const s = await startApp();

// The menu bar's rectangle on the screen: the top of the window, above the web view.
async function menuBar() {
  const tree = execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" });
  const wins = [...tree.matchAll(/"hushgrain-client": \("hushgrain-client".*?(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/g)]
    .map((m) => ({ w: +m[1], h: +m[2], x: +m[3], y: +m[4] }))
    .sort((a, b) => b.w * b.h - a.w * a.h);
  const win = wins[0];
  const inner = await exec(s, "return window.innerHeight");
  return { x: win.x, y: win.y, w: win.w, h: win.h - inner };
}
// Mean brightness (0-255) of the menu bar's pixels.
async function menuBrightness() {
  const px = screenPixels(await menuBar());
  let sum = 0;
  for (const b of px) sum += b;
  return sum / px.length;
}
const pageDark = () => exec(s, "return document.documentElement.classList.contains('dark')");
async function toggleTheme() {
  const el = await wd("POST", `/session/${s}/element`, { using: "css selector", value: "button[role=switch]" });
  await wd("POST", `/session/${s}/element/${Object.values(el)[0]}/click`, {});
  await settled(s);
}

await check("the menu bar follows the page's theme switch, dark and back", async () => {
  // The theme a file before this one chose is kept in local storage: start from the light one.
  if (await pageDark()) await toggleTheme();
  assert.equal(await pageDark(), false);
  const bar = await menuBar();
  assert.ok(bar.h > 10 && bar.h < 80, `menu bar ${JSON.stringify(bar)}`);
  await until("a light menu bar", async () => (await menuBrightness()) > 180);
  await screenshot(s, "theme-menu-light.png");
  await toggleTheme();
  assert.equal(await pageDark(), true);
  await until("a dark menu bar", async () => (await menuBrightness()) < 100);
  await screenshot(s, "theme-menu-dark.png");
  await toggleTheme();
  await until("a light menu bar again", async () => (await menuBrightness()) > 180);
});

await finish(s);
