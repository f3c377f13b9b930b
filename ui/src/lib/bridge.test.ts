import { describe, expect, it, vi } from "vitest";

import { installNativeBridge } from "@/test/fakes";

import { emit, invoke, listen } from "./bridge";

const dispatch = (h: number, event: string, id: number, payload: unknown) =>
  window.__HUSHGRAIN_IPC__!.dispatch(h, { event, id, payload });

describe("invoke", () => {
  it("sends {cmd, args} as JSON text and resolves with the answer", async () => {
    const { calls } = installNativeBridge({
      rule_info: () => ({ custom: 2, total: 33 }),
      set_rules: () => null,
    });
    await expect(invoke("rule_info")).resolves.toEqual({ custom: 2, total: 33 });
    await expect(invoke("set_rules", { payload: [[["n", "p", "", false, 0]]] })).resolves.toBeNull();
    expect(calls()).toEqual([
      { cmd: "rule_info", args: {} },
      { cmd: "set_rules", args: { payload: [[["n", "p", "", false, 0]]] } },
    ]);
  });

  it.each([
    ["an Error", () => Promise.reject(new Error("rules lock"))],
    ["a string", () => Promise.reject("rules lock")],
    [
      "a synchronous throw",
      () => {
        throw new Error("rules lock");
      },
    ],
  ])("rejects with the error string itself when the native side rejects with %s", async (_, post) => {
    window.webkit = { messageHandlers: { hushgrain: { postMessage: post } } };
    const err = await invoke("rule_info").catch((e: unknown) => e);
    expect(err).toBe("rules lock");
  });

  it("keeps an empty error string as it is", async () => {
    installNativeBridge({ redact: () => Promise.reject(new Error("")) });
    await expect(invoke("redact", { input: "x" })).rejects.toBe("");
  });

  it.each([
    ["no webkit object", undefined],
    ["no message handlers", {}],
    ["no hushgrain handler", { messageHandlers: {} }],
  ])("rejects with the unavailable message when there is %s", async (_, webkit) => {
    window.webkit = webkit as Window["webkit"];
    await expect(invoke("rule_info")).rejects.toBe("native bridge unavailable");
  });
});

describe("listen and dispatch", () => {
  it("registers with a handler id, delivers payloads, and unlistens after dropping the handler", async () => {
    let nextEventId = 40;
    let heardDuringUnlisten: unknown[] | null = null;
    const seen: unknown[] = [];
    const { calls } = installNativeBridge({
      "plugin:event|listen": () => ++nextEventId,
      "plugin:event|unlisten": () => {
        // The native side may still deliver while it handles the unlisten.
        const before = seen.length;
        dispatch(listenArgs.handler, "stream:line", 9, { id: "t", line: "late" });
        heardDuringUnlisten = seen.slice(before);
        return null;
      },
    });
    const unlisten = await listen("stream:line", (p) => seen.push(p));

    const [first] = calls();
    const listenArgs = first.args as { event: string; target: unknown; handler: number };
    expect(first.cmd).toBe("plugin:event|listen");
    expect(listenArgs).toEqual({ event: "stream:line", target: { kind: "Any" }, handler: expect.any(Number) });

    dispatch(listenArgs.handler, "stream:line", 1, { id: "t", line: "a" });
    dispatch(listenArgs.handler, "stream:line", 2, { id: "t", line: "b" });
    expect(seen).toEqual([
      { id: "t", line: "a" },
      { id: "t", line: "b" },
    ]);

    await unlisten();
    expect(calls()[1]).toEqual({
      cmd: "plugin:event|unlisten",
      args: { event: "stream:line", eventId: 41 },
    });
    expect(heardDuringUnlisten).toEqual([]);

    dispatch(listenArgs.handler, "stream:line", 3, { id: "t", line: "c" });
    expect(seen).toHaveLength(2);

    // A second call has nothing left to undo.
    await unlisten();
    expect(calls()).toHaveLength(2);
  });

  it("keeps handlers apart and delivers to the right one only", async () => {
    let eventId = 0;
    const { calls } = installNativeBridge({ "plugin:event|listen": () => ++eventId });
    const lines: unknown[] = [];
    const ended: unknown[] = [];
    await listen("stream:line", (p) => lines.push(p));
    await listen("stream:ended", (p) => ended.push(p));
    const [h1, h2] = calls().map((c) => (c.args as { handler: number }).handler);
    expect(h1).not.toBe(h2);

    dispatch(h2, "stream:ended", 5, { id: "t" });
    expect(ended).toEqual([{ id: "t" }]);
    expect(lines).toEqual([]);
  });

  it("delivers an event that arrives before the listen call has answered", async () => {
    let answer!: (id: number) => void;
    const { calls } = installNativeBridge({
      "plugin:event|listen": () => new Promise<number>((r) => (answer = r)),
    });
    const seen: unknown[] = [];
    const pending = listen("stream:line", (p) => seen.push(p));
    await vi.waitFor(() => expect(calls()).toHaveLength(1));
    dispatch((calls()[0].args as { handler: number }).handler, "stream:line", 1, "early");
    answer(7);
    await pending;
    expect(seen).toEqual(["early"]);
  });

  it("rejects with the error string and forgets the handler when listening fails", async () => {
    const { calls } = installNativeBridge({
      "plugin:event|listen": () => Promise.reject(new Error("event.listen not allowed")),
    });
    const handler = vi.fn();
    await expect(listen("stream:line", handler)).rejects.toBe("event.listen not allowed");
    dispatch((calls()[0].args as { handler: number }).handler, "stream:line", 1, "x");
    expect(handler).not.toHaveBeenCalled();
  });

  it("ignores events for unknown handlers and survives a throwing handler", async () => {
    const { calls } = installNativeBridge({ "plugin:event|listen": () => 1 });
    expect(() => dispatch(987654, "stream:line", 1, "x")).not.toThrow();

    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const seen: unknown[] = [];
    await listen("boom", (p) => {
      seen.push(p);
      throw new Error("handler bug");
    });
    const h = (calls()[0].args as { handler: number }).handler;
    expect(() => dispatch(h, "boom", 1, "p")).not.toThrow();
    expect(seen).toEqual(["p"]);
    expect(error).toHaveBeenCalled();
  });
});

describe("emit", () => {
  it("sends the event command with the payload", async () => {
    const { calls } = installNativeBridge({ "plugin:event|emit": () => null });
    await emit("page:ready", { n: 1 });
    expect(calls()).toEqual([{ cmd: "plugin:event|emit", args: { event: "page:ready", payload: { n: 1 } } }]);
  });
});
