import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { Toaster } from "@/components/ui/sonner";
import type { CommandArgs } from "@/lib/commands";
import { fakeEventSource } from "@/test/events";
import { installNativeBridge, type Responders } from "@/test/fakes";

import { StreamsPanel } from "./StreamsPanel";

const ID = "tail-42-1700000000";

function setup(responders: Responders = {}) {
  const events = fakeEventSource();
  const bridge = installNativeBridge({
    start_tail: () => ID,
    stop_tail: () => true,
    ...events.responders,
    ...responders,
  });
  const user = userEvent.setup();
  const view = render(
    <>
      <StreamsPanel />
      <Toaster />
    </>,
  );
  const cmds = () => bridge.calls().map((c) => c.cmd);
  return { ...events, ...bridge, user, view, cmds };
}

const pathBox = () => screen.getByPlaceholderText("Enter file path to tail (e.g., /var/log/system.log)");
const box = () => screen.getByRole("textbox", { name: "Redacted stream" });
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const counts = () => screen.getByText(/^Lines: /).textContent;
const line = (text: string, id = ID) => ({ id, line: text });

async function startTail(t: ReturnType<typeof setup>, path = "/var/log/app.log") {
  await t.user.clear(pathBox());
  await t.user.type(pathBox(), path);
  await t.user.click(button("Start"));
  await screen.findByRole("button", { name: "Stop" });
}

/** Waits for the box to catch up with the lines delivered so far. */
async function shows(text: string, lines: number) {
  await waitFor(() => {
    expect(box().textContent).toBe(text);
    expect(counts()).toBe(`Lines: ${lines} \u2022 Redactions: 0`);
  });
}

describe("layout", () => {
  it("shows the mode row, an enabled-less Start, the export and the notes", () => {
    setup();
    expect(button("File (tail)").disabled).toBe(true);
    expect(counts()).toBe("Lines: 0 \u2022 Redactions: 0");
    expect(button("Start").disabled).toBe(true);
    expect(button("Copy").disabled).toBe(true);
    expect(button("Export last 0.5 MB").disabled).toBe(false);
    expect(screen.getByText("Experimental Feature")).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Notes" })).toBeTruthy();
    expect(document.querySelector('[data-screen="streams"]')).toBeTruthy();
  });
});

describe("Start", () => {
  it.each([
    ["", null],
    ["   \t ", null],
    ["/var/log/app.log", "/var/log/app.log"],
    ["  /var/log/my app.log \t", "/var/log/my app.log"],
  ])("path %j sends %j", async (typed, sent) => {
    const t = setup();
    if (typed) await t.user.type(pathBox(), typed);
    expect(button("Start").disabled).toBe(sent === null);
    if (sent === null) return;
    await t.user.click(button("Start"));
    await screen.findByRole("button", { name: "Stop" });
    expect(t.calls()[0]).toEqual({ cmd: "start_tail", args: { path: sent } });
  });

  it("asks for the tail before subscribing, and subscribes to lines before the end", async () => {
    const t = setup();
    await startTail(t);
    expect(t.calls()).toEqual([
      { cmd: "start_tail", args: { path: "/var/log/app.log" } },
      {
        cmd: "plugin:event|listen",
        args: { event: "stream:line", target: { kind: "Any" }, handler: expect.any(Number) },
      },
      {
        cmd: "plugin:event|listen",
        args: { event: "stream:ended", target: { kind: "Any" }, handler: expect.any(Number) },
      },
    ]);
    expect(button("Pause")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Start" })).toBeNull();
  });

  it.each([
    ["start_tail fails", { start_tail: () => Promise.reject("missing path") }, "missing path", 0],
    [
      "the line subscription fails",
      {
        "plugin:event|listen": (a: CommandArgs<"plugin:event|listen">) => {
          throw new Error(`no ${a.event}`);
        },
      },
      "no stream:line",
      1,
    ],
  ])("when %s the box shows the failure and the screen stays stopped", async (_, failing, err, stops) => {
    const t = setup(failing);
    await t.user.type(pathBox(), "/var/log/app.log");
    await t.user.click(button("Start"));
    await shows(`Failed to start tail: ${err}\n`, 0);
    expect(button("Start")).toBeTruthy();
    // A tail that did start is not left running without a screen for it.
    await waitFor(() => expect(t.cmds().filter((c) => c === "stop_tail")).toHaveLength(stops));
    expect(t.count("stream:line")).toBe(0);
  });

  it("empties the text and the count at each Start", async () => {
    const t = setup();
    await startTail(t);
    t.emit("stream:line", line("one\n"));
    await shows("one\n", 1);
    await t.user.click(button("Stop"));
    await t.user.click(await screen.findByRole("button", { name: "Start" }));
    await screen.findByRole("button", { name: "Stop" });
    await shows("", 0);
  });
});

describe("lines", () => {
  it("appends the kept tail's lines as received and drops every other event", async () => {
    const t = setup();
    await startTail(t);
    t.emit("stream:line", line("user <EMAIL>\n"));
    t.emit("stream:line", line("from another tail\n", "tail-42-1700000001"));
    t.emit("stream:line", { line: "no id\n" });
    t.emit("stream:line", null);
    t.emit("stream:line", { id: ID }); // no line: an empty text, still a line
    t.emit("stream:line", line("partial "));
    t.emit("stream:line", line("rest\n"));
    await shows("user <EMAIL>\npartial rest\n", 4);
  });

  it("drops lines that arrive while paused, for good", async () => {
    const t = setup();
    await startTail(t);
    t.emit("stream:line", line("a\n"));
    await t.user.click(button("Pause"));
    t.emit("stream:line", line("dropped\n"));
    await t.user.click(button("Resume"));
    t.emit("stream:line", line("b\n"));
    await shows("a\nb\n", 2);
  });

  it("stays paused across Stop and Start", async () => {
    const t = setup();
    await startTail(t);
    await t.user.click(button("Pause"));
    await t.user.click(button("Stop"));
    await startTail(t);
    expect(button("Resume")).toBeTruthy();
    t.emit("stream:line", line("dropped\n"));
    await t.user.click(button("Resume"));
    t.emit("stream:line", line("shown\n"));
    await shows("shown\n", 1);
  });

  it("keeps showing the text whatever is typed into the box; select-all takes the box only", async () => {
    const t = setup();
    await startTail(t);
    t.emit("stream:line", line("kept\n"));
    await shows("kept\n", 1);
    await t.user.click(box());
    await t.user.keyboard("more{Backspace}{Enter}");
    await t.user.paste("pasted");
    expect(box().textContent).toBe("kept\n");
    expect(box().getAttribute("aria-readonly")).toBe("true");
    await t.user.keyboard("{Control>}a{/Control}");
    expect(window.getSelection()?.toString()).toBe("kept\n");
    // The copy takes the selected text from the box's text itself.
    const setData = vi.fn();
    fireEvent.copy(box(), { clipboardData: { setData } });
    expect(setData).toHaveBeenCalledWith("text/plain", "kept\n");
  });

  it("keeps a line that arrives in parts on one row of the box", async () => {
    const t = setup();
    await startTail(t);
    const numbered = (from: number, to: number) =>
      Array.from({ length: to - from }, (_, i) => `${from + i}\n`);
    // The line "part-rest" arrives in two frames, at the end of the box's first block.
    for (const l of [...numbered(0, 99), "part"]) t.emit("stream:line", line(l));
    await waitFor(() => expect(box().textContent).toMatch(/part$/));
    for (const l of ["-rest\n", ...numbered(100, 450)]) t.emit("stream:line", line(l));
    const expected = [...numbered(0, 99), "part-rest\n", ...numbered(100, 450)].join("");
    await shows(expected, 451);
    // Each block of the box ends with a whole line, so no line is split across two rows.
    const blocks = [...box().querySelectorAll(":scope > div > div")].map((b) => b.textContent!);
    expect(blocks.length).toBeGreaterThan(1);
    expect(blocks.join("")).toBe(expected);
    for (const b of blocks) expect(b.endsWith("\n")).toBe(true);
  });

  it("cuts a line that never ends into blocks of bounded size, keeping every character whole", async () => {
    const t = setup();
    await startTail(t);
    // Pieces of one line (as from /dev/zero), with a character outside the basic plane on the
    // first cut; then an ordinary line.
    const piece = "x".repeat(16_383) + "\u{1F600}" + "y".repeat(9_000);
    for (let i = 0; i < 4; i++) t.emit("stream:line", line(piece));
    t.emit("stream:line", line("end\n"));
    const expected = piece.repeat(4) + "end\n";
    await shows(expected, 5);
    const blocks = [...box().querySelectorAll(":scope > div > div")].map((b) => b.textContent!);
    expect(blocks.join("")).toBe(expected);
    expect(blocks.length).toBeGreaterThan(4);
    for (const b of blocks) {
      expect(b.length).toBeLessThanOrEqual(16_384);
      expect(b.charCodeAt(b.length - 1) >> 10).not.toBe(0xd800 >> 10); // no half character
    }
  });
});

describe("end of the tail", () => {
  it("stream:ended of the kept tail only clears running", async () => {
    const t = setup();
    await startTail(t);
    t.emit("stream:ended", { id: "tail-42-1700000001" });
    expect(button("Stop")).toBeTruthy();
    t.emit("stream:line", line("before\n"));
    t.emit("stream:ended", { id: ID });
    expect(await screen.findByRole("button", { name: "Start" })).toBeTruthy();
    // The subscriptions stay: a later line of the same id still shows.
    expect(t.count("stream:line")).toBe(1);
    expect(t.count("stream:ended")).toBe(1);
    t.emit("stream:line", line("after\n"));
    await shows("before\nafter\n", 2);
    expect(t.cmds()).not.toContain("stop_tail");
  });
});

describe("Stop", () => {
  it("stops the tail, then removes both subscriptions", async () => {
    const t = setup();
    await startTail(t);
    await t.user.click(button("Stop"));
    await screen.findByRole("button", { name: "Start" });
    expect(t.calls().slice(3)).toEqual([
      { cmd: "stop_tail", args: { id: ID } },
      { cmd: "plugin:event|unlisten", args: { event: "stream:line", eventId: 1 } },
      { cmd: "plugin:event|unlisten", args: { event: "stream:ended", eventId: 2 } },
    ]);
    t.emit("stream:line", line("late\n"));
    await shows("", 0);
  });

  it.each([
    ["stop_tail fails", { stop_tail: () => Promise.reject("bridge down") }, ["stop_tail"]],
    [
      "unsubscribing fails",
      { "plugin:event|unlisten": () => Promise.reject("gone") },
      ["stop_tail", "plugin:event|unlisten", "plugin:event|unlisten"],
    ],
  ])("when %s the screen still ends stopped", async (_, failing, sent) => {
    const t = setup();
    await startTail(t);
    const { calls } = installNativeBridge({ ...t.responders, stop_tail: () => true, ...failing });
    await t.user.click(button("Stop"));
    expect(await screen.findByRole("button", { name: "Start" })).toBeTruthy();
    // A failed stop_tail skips unsubscribing; one failed unsubscribe does not skip the other.
    await waitFor(() => expect(calls().map((c) => c.cmd)).toEqual(sent));
  });
});

describe("Copy and export", () => {
  let written: string[];
  let failClipboard: boolean;
  beforeEach(() => {
    written = [];
    failClipboard = false;
  });

  function stubClipboard() {
    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: {
        writeText: vi.fn(async (s: string) => {
          if (failClipboard) throw new Error("denied");
          written.push(s);
        }),
      },
    });
  }

  it.each([
    [false, "Copied to clipboard"],
    [true, "Copy failed"],
  ])("copy with a failing clipboard %s toasts %j", async (fails, message) => {
    const t = setup();
    stubClipboard();
    failClipboard = fails;
    await startTail(t);
    t.emit("stream:line", line("a <SECRET>\n"));
    await shows("a <SECRET>\n", 1);
    await t.user.click(button("Copy"));
    expect(await screen.findByText(message)).toBeTruthy();
    expect(written).toEqual(fails ? [] : ["a <SECRET>\n"]);
  });

  describe("export", () => {
    let blobs: Blob[];
    let names: string[];
    beforeEach(() => {
      blobs = [];
      names = [];
      URL.createObjectURL = vi.fn((b: Blob) => {
        blobs.push(b);
        return "blob:fake";
      });
      URL.revokeObjectURL = vi.fn();
      vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (
        this: HTMLAnchorElement,
      ) {
        names.push(this.download);
      });
    });
    afterEach(() => {
      // jsdom has neither; the next test installs its own.
      delete (URL as { createObjectURL?: unknown }).createObjectURL;
      delete (URL as { revokeObjectURL?: unknown }).revokeObjectURL;
    });

    const big = "x".repeat(524_288 - 1) + "\u00e9\n"; // one code unit over the limit
    it.each([
      ["an empty text", [], ""],
      ["a short text", ["one\n", "two <EMAIL>\n"], "one\ntwo <EMAIL>\n"],
      ["a text longer than the limit", ["head\n", big], big.slice(-524_288)],
    ])("of %s saves its last 524,288 code units", async (_, lines, expected) => {
      const t = setup();
      await startTail(t);
      for (const l of lines) t.emit("stream:line", line(l));
      await waitFor(() => expect(box().textContent.length).toBe(lines.join("").length));
      await t.user.click(button("Export last 0.5 MB"));
      expect(names).toEqual(["stream-redacted.txt"]);
      expect(blobs).toHaveLength(1);
      expect(blobs[0].type).toBe("text/plain");
      expect(await blobs[0].text()).toBe(expected);
      expect(URL.revokeObjectURL).toHaveBeenCalledWith("blob:fake");
    });
  });
});

describe("leaving the screen", () => {
  it("stops the running tail and removes its subscriptions", async () => {
    const t = setup();
    await startTail(t);
    t.view.unmount();
    await waitFor(() => expect(t.count("stream:line") + t.count("stream:ended")).toBe(0));
    expect(t.calls()).toContainEqual({ cmd: "stop_tail", args: { id: ID } });
  });

  it("stops a tail whose start answers after the screen was left", async () => {
    let answer!: (id: string) => void;
    const t = setup({ start_tail: () => new Promise<string>((r) => (answer = r)) });
    await t.user.type(pathBox(), "/var/log/app.log");
    await t.user.click(button("Start"));
    t.view.unmount();
    await act(async () => answer(ID));
    await waitFor(() => expect(t.calls()).toContainEqual({ cmd: "stop_tail", args: { id: ID } }));
    expect(t.count("stream:line") + t.count("stream:ended")).toBe(0);
  });
});
