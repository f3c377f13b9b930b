// Texts the page's bridge must read right: a message holding a lone UTF-16 surrogate, which no
// UTF-8 text can carry, is answered with what is wrong and where, not as a cut-short message.
import { strict as assert } from "node:assert";

import { check, finish, startApp, wd } from "./lib.mjs";

const s = await startApp();

// Posts `text` to the bridge exactly as given (no JSON.stringify, which would escape a lone
// surrogate); answers the answer or the error message.
const post = (text) => wd("POST", `/session/${s}/execute/async`, {
  script: `const done = arguments[arguments.length - 1];
    window.webkit.messageHandlers.hushgrain.postMessage(arguments[0]).then((t) => done({ ok: t }), (e) => done({ err: e.message }));`,
  args: [text],
});

await check("a lone surrogate in a bridge message is named with its column", async () => {
  // The web view's UTF-8 copy ends where the surrogate stood: column 34 here.
  const head = '{"cmd":"rule_info","args":{"x":"a';
  for (const lone of ["\ud800", "\udc00"]) {
    assert.deepEqual(await post(`${head}${lone}b"}}`), { err: "invalid IPC message: lone surrogate at line 1 column 34" });
  }
  // A surrogate pair is one character and passes.
  const pair = await post(`${head}\ud83d\ude00b"}}`);
  assert.ok(pair.ok && JSON.parse(pair.ok).total > 0, JSON.stringify(pair));
});

await finish(s);
