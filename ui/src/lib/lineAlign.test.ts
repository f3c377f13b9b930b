import { describe, expect, it } from "vitest";

import { alignLines, compareTexts, LineKind, splitLines, type Row } from "./lineAlign";

const U = LineKind.unchanged;
const A = LineKind.added;
const R = LineKind.removed;

/** Rows as [left number, left kind, right number, right kind]; "-" for an empty cell. */
const shape = (rows: Row[]) =>
  rows.map((r) => [r.left.lineNumber ?? "-", r.left.type ?? "-", r.right.lineNumber ?? "-", r.right.type ?? "-"]);

/** Each side's lines read back from the rows, in row order. */
const sides = (rows: Row[]) => ({
  left: rows.filter((r) => r.left.lineNumber !== undefined).map((r) => r.left.rawValue ?? r.left.value),
  right: rows.filter((r) => r.right.lineNumber !== undefined).map((r) => r.right.rawValue ?? r.right.value),
});

describe("splitLines", () => {
  it.each([
    ["", []],
    ["a", ["a"]],
    ["a\n", ["a"]],
    ["a\n\n", ["a", ""]],
    ["a\r\nb", ["a\r", "b"]],
  ])("%j", (text, lines) => {
    expect(splitLines(text)).toEqual(lines);
  });
});

describe("compareTexts", () => {
  it.each([
    [
      "a line changed in place",
      "a\nmail me@x.org\nc",
      "a\nmail <EMAIL>\nc",
      [[1, U, 1, U], [2, R, 2, A], [3, U, 3, U]],
    ],
    [
      "a block of three lines replaced by one",
      "a\n-----BEGIN\nbody\n-----END\nb",
      "a\n<SECRET>\nb",
      [[1, U, 1, U], [2, R, 2, A], [3, R, "-", "-"], [4, R, "-", "-"], [5, U, 3, U]],
    ],
    [
      "a line inserted",
      "a\nb\nc",
      "a\nx\nb\nc",
      [[1, U, 1, U], ["-", "-", 2, A], [2, U, 3, U], [3, U, 4, U]],
    ],
    [
      "a line removed at the end",
      "a\nb\nc",
      "a\nb",
      [[1, U, 1, U], [2, U, 2, U], [3, R, "-", "-"]],
    ],
    ["everything new", "", "x\ny", [["-", "-", 1, A], ["-", "-", 2, A]]],
    ["both empty", "", "", []],
  ])("%s", (_name, oldText, newText, rows) => {
    expect(shape(compareTexts(oldText, newText).rows)).toEqual(rows);
  });

  it("pairs changed lines for word comparison, except very long ones", () => {
    const long = "x".repeat(501);
    const { rows } = compareTexts(`key me@x.org\n${long}`, `key <EMAIL>\n${long}y`);
    expect(rows[0].left).toMatchObject({ rawValue: "key me@x.org", value: "key me@x.org" });
    expect(rows[0].right).toMatchObject({ rawValue: "key <EMAIL>", value: "key <EMAIL>" });
    expect(rows[1].left.rawValue).toBeUndefined();
    expect(rows[1].right).toMatchObject({ type: A, value: `${long}y` });
  });

  it("shows a removed empty line as a space, as the table draws it", () => {
    const { rows } = compareTexts("a\n\nb", "a\nb");
    expect(rows[1].left).toMatchObject({ lineNumber: 2, type: R, value: " " });
  });

  it("folds unchanged runs more than three rows from every change", () => {
    const old = Array.from({ length: 20 }, (_, i) => `line ${i + 1}`);
    const changedAt = [9]; // row 9, line 10
    const next = old.map((l, i) => (changedAt.includes(i) ? `${l} <SECRET>` : l));
    const c = compareTexts(old.join("\n"), next.join("\n"));
    expect(c.changed).toEqual([9]);
    expect(c.blocks).toEqual([
      { index: 0, startLine: 0, endLine: 5, lines: 6 },
      { index: 1, startLine: 13, endLine: 19, lines: 7 },
    ]);
    expect(c.lineBlocks.slice(4, 15)).toEqual([0, 0, undefined, undefined, undefined, undefined, undefined, undefined, undefined, 1, 1]);
  });

  it.each([
    ["six rows between two changes stay", [2, 9], []],
    ["seven rows between two changes fold the middle one", [2, 10], [{ index: 0, startLine: 6, endLine: 6, lines: 1 }]],
  ])("%s", (_name, at, blocks) => {
    const old = Array.from({ length: 12 }, (_, i) => `line ${i}`);
    const next = old.map((l, i) => (at.includes(i) ? `${l}!` : l));
    expect(compareTexts(old.join("\n"), next.join("\n")).blocks).toEqual(blocks);
  });

  it("folds identical texts into one block", () => {
    expect(compareTexts("a\nb\nc\nd\ne", "a\nb\nc\nd\ne").blocks).toEqual([
      { index: 0, startLine: 0, endLine: 4, lines: 5 },
    ]);
  });
});

describe("alignLines", () => {
  // Every line of both texts appears exactly once, in order, whatever the texts.
  it.each([
    ["random small texts", 1, 200, 6],
    ["texts with many repeated lines", 2, 200, 2],
    ["longer texts with a narrow search window", 3, 50, 4],
  ])("accounts for every line: %s", (_name, seed, trials, alphabet) => {
    let s = seed;
    const rnd = (n: number) => {
      s = (s * 1103515245 + 12345) % 2147483648;
      return (s >>> 8) % n;
    };
    for (let t = 0; t < trials; t++) {
      const a = Array.from({ length: rnd(40) }, () => `l${rnd(alphabet)}`);
      const b = a.flatMap((l) => (rnd(5) === 0 ? [] : rnd(5) === 0 ? [l, `n${rnd(alphabet)}`] : [rnd(6) === 0 ? `${l}*` : l]));
      const stretches = alignLines(a, b, seed === 3 ? 3 : 256);
      let i = 0;
      let j = 0;
      for (const st of stretches) {
        expect([st.aStart, st.bStart]).toEqual([i, j]);
        if (st.equal) {
          expect(st.aLen).toBe(st.bLen);
          expect(a.slice(i, i + st.aLen)).toEqual(b.slice(j, j + st.bLen));
        }
        i += st.aLen;
        j += st.bLen;
      }
      expect([i, j]).toEqual([a.length, b.length]);
      const { rows } = compareTexts(a.join("\n"), b.join("\n"));
      const read = sides(rows);
      // A removed empty line is drawn as a space.
      expect(read.left.map((l) => (l === " " ? "" : l))).toEqual(a.map((l) => l));
      expect(read.right).toEqual(b);
    }
  });

  it("finds each in-place change of a long text as a stretch of its own", () => {
    const old = Array.from({ length: 100_000 }, (_, i) => `INFO request ${i} handled for user${i % 97}`);
    const next = old.map((l, i) => (i % 333 === 0 ? l.replace(/user\d+/, "<USER>") : l));
    const stretches = alignLines(old, next);
    expect(stretches.filter((s) => !s.equal)).toHaveLength(Math.ceil(100_000 / 333));
  });
});
