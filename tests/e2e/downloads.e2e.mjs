// Downloads with names a page could craft, and repeated saves, in the test build: every file
// lands inside HG_DOWNLOAD_DIR under a safe name, a taken name is numbered as browsers do, and
// the page stays loaded throughout.
import { strict as assert } from "node:assert";
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { binary, check, exec, finish, invoke, until, wd } from "./lib.mjs";

const work = process.env.HG_E2E_WORK;
// Two levels down, so that a name climbing out of the folder would land inside the run's work
// folder, where the test can see it.
const downloads = join(work, "dl", "here");
mkdirSync(downloads, { recursive: true });
const app = join(work, "app-with-download-folder.sh");
writeFileSync(app, `#!/bin/sh\nHG_DOWNLOAD_DIR='${downloads}' exec '${binary}' "$@"\n`);
chmodSync(app, 0o755);

const value = await wd("POST", "/session", {
  capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: app, args: ["--automation"] } } },
});
const s = value.sessionId;
await until("the page", async () => (await exec(s, "return document.readyState")) === "complete");
await wd("POST", `/session/${s}/timeouts`, { script: 120000 });

// Starts a download of `text` named `name` the way the page's own save does (a link to a blob
// with a download name, clicked), but with the name exactly as given.
const download = (name, text) => exec(s, `const a = document.createElement("a");
  const url = URL.createObjectURL(new Blob([arguments[1]], { type: "text/plain" }));
  a.href = url; a.download = arguments[0]; a.rel = "noopener";
  document.body.appendChild(a); a.click(); a.remove(); URL.revokeObjectURL(url);`, [name, text]);

// The page is still the application's and its bridge answers.
async function pageStays() {
  assert.equal(await exec(s, "return location.href"), "hushgrain://localhost/index.html");
  const info = await invoke(s, "rule_info");
  assert.ok(info.ok && info.ok.total > 0, JSON.stringify(info));
}

// Files the run's work folder holds outside the download folder, besides its own.
const strays = () => readdirSync(join(work, "dl")).filter((f) => f !== "here");

await check("crafted download names each end in a safe file inside the folder; the page stays", async () => {
  const long = (n, c) => c.repeat(n - 4) + ".txt";
  const cases = [
    // The web view drops a name with a line feed; the file is then still a download.
    ["line\nfeed.txt", "download"],
    // The web view itself keeps only a name's last part and drops its leading dots.
    ["../../escape.txt", "escape.txt"],
    ["..", "download (1)"],
    [long(250, "a"), long(250, "a")],
    [long(251, "b"), long(251, "b")],
    [".hidden", "hidden"],
    // 255 bytes is the longest name Linux takes; a longer one is shortened before its extension.
    [long(254, "c"), long(254, "c")],
    [long(255, "d"), long(255, "d")],
    [long(300, "e"), long(255, "e")],
  ];
  for (const [i, [name, saved]] of cases.entries()) {
    const text = `download ${i}\n`;
    await download(name, text);
    const file = join(downloads, saved);
    await until(`${JSON.stringify(name.slice(0, 20))} saved as ${saved.slice(0, 20)}… (${saved.length} bytes)`,
      async () => existsSync(file) && readFileSync(file, "utf8") === text);
    await pageStays();
  }
  assert.deepEqual(strays(), []);
  // No temporary file is left behind.
  assert.deepEqual(readdirSync(downloads).filter((f) => f.startsWith(".")), []);
  assert.equal(readdirSync(downloads).length, cases.length);
});

await check("saving redacted.txt again gives redacted (1).txt, then redacted (2).txt; nothing is replaced", async () => {
  for (const [i, saved] of ["redacted.txt", "redacted (1).txt", "redacted (2).txt"].entries()) {
    const text = `save ${i}\n`;
    await download("redacted.txt", text);
    const file = join(downloads, saved);
    await until(saved, async () => existsSync(file) && readFileSync(file, "utf8") === text);
  }
  assert.equal(readFileSync(join(downloads, "redacted.txt"), "utf8"), "save 0\n");
  await pageStays();
});

await finish(s);
