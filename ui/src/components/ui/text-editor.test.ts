import { describe, expect, it } from "vitest";

import { isBlank, textOf } from "./text-editor";

describe("textOf", () => {
  it.each([[""], ["one"], ["a\nb\n"], ["a\r\nb\r\n"], ["mixed\r\nends\nand\rcr"], ["\n\n"], ["\r"]])(
    "gives back %j unchanged",
    (value) => {
      expect(textOf(value).toString()).toBe(value);
      expect(textOf(value).length).toBe(value.length);
    },
  );

  it("breaks lines at LF only", () => {
    expect(textOf("a\r\nb\rc").lines).toBe(2);
  });
});

describe("isBlank", () => {
  it.each([
    ["", true],
    [" \n\t \r\n ", true],
    ["\n".repeat(5000), true],
    ["  x", false],
    [`${" \n".repeat(3000)}x`, false],
  ])("%j → %s", (value, blank) => {
    expect(isBlank(textOf(value))).toBe(blank);
  });
});
