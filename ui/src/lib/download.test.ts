import { afterEach, describe, expect, it, vi } from "vitest";

import { downloadText } from "./download";

describe("downloadText", () => {
  afterEach(() => vi.restoreAllMocks());

  it("hands over a name with its control characters replaced, the rest kept", () => {
    URL.createObjectURL = vi.fn(() => "blob:x");
    URL.revokeObjectURL = vi.fn();
    const names: string[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      names.push(this.download);
    });
    downloadText("line\nfeed\t\u007f.txt", "x");
    downloadText("../../escape.txt", "x");
    expect(names).toEqual(["line_feed__.txt", "../../escape.txt"]);
  });
});
