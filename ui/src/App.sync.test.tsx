// The page root's rule sync and heartbeat, with a fake bridge, a fake fetch and fake timers.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { SyncRulesResult } from "@/lib/commands";
import { deferred, installNativeBridge, type Responder } from "@/test/fakes";

import App from "./App";

const BASE = "http://127.0.0.1:8787";
const PERIOD = 300_000;

interface Heartbeat {
  device_id: string;
  telemetry: { ruleset: { hash: string; custom_count: number }; meta: { trigger: string } };
}


/**
 * A native side whose rule_info reports `counts` and whose sync_rules answers
 * with `sync` (a value, or a promise the test settles), and a heartbeat sink.
 */
function fakes(sync: () => ReturnType<Responder<"sync_rules">>) {
  const state = { counts: { custom: 0, total: 31 } };
  const bridge = installNativeBridge({
    rule_info: () => state.counts,
    sync_rules: () => sync(),
  });
  const fetch = vi.fn(async (_url: string, _init: RequestInit) => new Response("{}", { status: 200 }));
  vi.stubGlobal("fetch", fetch);
  const heartbeats = () => fetch.mock.calls.map(([, init]) => JSON.parse(init.body as string) as Heartbeat);
  const triggers = () => heartbeats().map((h) => h.telemetry.meta.trigger);
  const hashes = () => heartbeats().map((h) => h.telemetry.ruleset.hash);
  const syncCalls = () => bridge.calls().filter((c) => c.cmd === "sync_rules");
  return { state, fetch, heartbeats, triggers, hashes, syncCalls, calls: bridge.calls };
}

// Lets every pending answer arrive (timeouts stay real; only intervals and the clock are fake).
const settle = () => act(() => new Promise<void>((r) => setTimeout(r, 0)));
const advance = (ms: number) => act(async () => void vi.advanceTimersByTime(ms));
const footerText = () => screen.getByRole("contentinfo").textContent;
// fireEvent runs inside act already.
const toggleOffline = () => fireEvent.click(screen.getByTitle("Hard offline mode: block all network calls"));

const NOT_MODIFIED: SyncRulesResult = { applied: false, notModified: true };

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
});

afterEach(() => {
  vi.useRealTimers();
});

describe("start-up", () => {
  it("refreshes the counts, syncs with the endpoints and sends a startup heartbeat", async () => {
    const f = fakes(() => NOT_MODIFIED);
    render(<App />);
    await settle();
    expect(f.calls().slice(0, 3)).toEqual([
      { cmd: "rule_info", args: {} },
      {
        cmd: "sync_rules",
        args: { rulesUrl: `${BASE}/api/v1/rules`, jwksUrl: `${BASE}/.well-known/jwks.json`, etag: null },
      },
      { cmd: "rule_info", args: {} },
    ]);
    expect(f.fetch).toHaveBeenCalledTimes(1);
    expect(f.fetch.mock.calls[0][0]).toBe(`${BASE}/api/client/sync`);
    const [beat] = f.heartbeats();
    expect(beat.device_id).toBe(window.localStorage.getItem("deviceId"));
    expect(beat.telemetry.meta.trigger).toBe("startup");
    expect(beat.telemetry.ruleset).toMatchObject({ hash: "builtins-31", custom_count: 0 });
    expect(footerText()).toContain("Rules loaded: 31 (custom: 0) \u2022 Online");
  });

  it("in hard offline mode sends no sync and no heartbeat, but shows the counts", async () => {
    window.localStorage.setItem("offline", "1");
    const f = fakes(() => NOT_MODIFIED);
    render(<App />);
    await settle();
    await advance(3 * PERIOD);
    expect(f.fetch).not.toHaveBeenCalled();
    expect(f.calls()).toEqual([{ cmd: "rule_info", args: {} }]);
    expect(footerText()).toContain("Rules loaded: 31 (custom: 0) \u2022 Offline mode");
  });

  it("reuses the stored device id on a second start", async () => {
    const uuid = vi.spyOn(globalThis.crypto, "randomUUID");
    const f = fakes(() => NOT_MODIFIED);
    const first = render(<App />);
    await settle();
    first.unmount();
    render(<App />);
    await settle();
    const ids = f.heartbeats().map((h) => h.device_id);
    expect(ids).toHaveLength(2);
    expect(ids[1]).toBe(ids[0]);
    expect(window.localStorage.getItem("deviceId")).toBe(ids[0]);
    expect(uuid).toHaveBeenCalledTimes(1);
  });

  it("reports unknown-device when local storage cannot be used", async () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    const f = fakes(() => NOT_MODIFIED);
    render(<App />);
    await settle();
    expect(f.heartbeats()[0].device_id).toBe("unknown-device");
    expect(f.syncCalls()[0].args).toMatchObject({ etag: null });
  });
});

describe("rule sync", () => {
  it("after an applied pack sends rules_applied with its version, then restarts the heartbeat", async () => {
    const answer = deferred<SyncRulesResult>();
    const f = fakes(() => answer.promise);
    render(<App />);
    await settle();
    expect(f.triggers()).toEqual(["startup"]);

    await advance(100_000);
    f.state.counts = { custom: 2, total: 33 };
    answer.resolve({ applied: true, etag: '"p1"', version: "2026.12.1" });
    await settle();
    expect(f.triggers()).toEqual(["startup", "rules_applied", "startup"]);
    expect(f.hashes()).toEqual(["builtins-31", "2026.12.1", "2026.12.1"]);
    expect(f.heartbeats()[1].telemetry.ruleset.custom_count).toBe(2);
    expect(window.localStorage.getItem("rulesEtag")).toBe('"p1"');
    expect(footerText()).toContain("Rules loaded: 33 (custom: 2)");

    // The five minutes count from the restart, not from the page's start.
    await advance(PERIOD - 1);
    expect(f.triggers()).toHaveLength(3);
    await advance(1);
    expect(f.triggers().slice(3)).toEqual(["periodic"]);
    expect(f.hashes()[3]).toBe("2026.12.1");
  });

  it.each([
    ["no stored tag, a new one", null, '"p1"', null, '"p1"'],
    ["an empty stored tag", "", '"p1"', null, '"p1"'],
    ["an answer without a tag", '"old"', null, '"old"', '"old"'],
    ["an answer with an empty tag", '"old"', "", '"old"', '"old"'],
  ])("with %s sends and stores the right tag", async (_, stored, answerTag, sent, after) => {
    if (stored !== null) window.localStorage.setItem("rulesEtag", stored);
    const f = fakes(() => ({ applied: true, etag: answerTag, version: "7" }));
    render(<App />);
    await settle();
    expect(f.syncCalls()[0].args).toMatchObject({ etag: sent });
    expect(window.localStorage.getItem("rulesEtag")).toBe(after);
    expect(f.triggers()).toContain("rules_applied");
  });

  it("after not modified keeps the built-in version but refreshes the counts", async () => {
    window.localStorage.setItem("rulesEtag", '"p1"');
    const answer = deferred<SyncRulesResult>();
    const f = fakes(() => answer.promise);
    render(<App />);
    await settle();
    expect(footerText()).toContain("Rules loaded: 31 (custom: 0)");
    f.state.counts = { custom: 1, total: 40 };
    answer.resolve(NOT_MODIFIED);
    await settle();
    expect(footerText()).toContain("Rules loaded: 40 (custom: 1)");
    expect(f.triggers()).toEqual(["startup"]);
    expect(window.localStorage.getItem("rulesEtag")).toBe('"p1"');
    await advance(PERIOD);
    expect(f.triggers()).toEqual(["startup", "periodic"]);
    expect(f.hashes()[1]).toBe("builtins-40");
  });

  it("an applied pack without a version is still reported, as the built-in hash", async () => {
    const f = fakes(() => ({ applied: true, etag: null, version: "" }));
    render(<App />);
    await settle();
    expect(f.triggers()).toEqual(["startup", "rules_applied"]);
    expect(f.hashes()).toEqual(["builtins-31", "builtins-31"]);
  });

  it.each([
    ["a rejected sync", () => Promise.reject("rules fetch failed: 404 Not Found"), "rules fetch failed: 404 Not Found"],
    ["a tag that cannot be stored", (): SyncRulesResult => ({ applied: true, etag: '"p1"', version: "7" }), expect.any(DOMException)],
  ])("after %s warns and leaves the counts", async (_, answer, error) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const gate = deferred();
    const f = fakes(() => gate.promise.then(answer));
    render(<App />);
    await settle();
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    f.state.counts = { custom: 1, total: 40 };
    gate.resolve(undefined);
    await settle();
    expect(warn).toHaveBeenCalledWith("Rule sync failed; using built-in rules", error);
    expect(footerText()).toContain("Rules loaded: 31 (custom: 0)");
    expect(f.triggers()).toEqual(["startup"]);
  });
});

describe("heartbeat timer and offline mode", () => {
  it("beats every 300,000 ms, stops while offline and restarts with a sync when back online", async () => {
    const f = fakes(() => NOT_MODIFIED);
    render(<App />);
    await settle();
    expect(f.triggers()).toEqual(["startup"]);
    await advance(PERIOD - 1);
    expect(f.triggers()).toHaveLength(1);
    await advance(1);
    await advance(PERIOD);
    expect(f.triggers()).toEqual(["startup", "periodic", "periodic"]);

    await advance(PERIOD / 2);
    toggleOffline();
    await settle();
    await advance(3 * PERIOD);
    expect(f.triggers()).toHaveLength(3);
    expect(f.syncCalls()).toHaveLength(1);

    await advance(1234);
    toggleOffline();
    await settle();
    expect(f.syncCalls()).toHaveLength(2);
    expect(f.triggers()).toEqual(["startup", "periodic", "periodic", "startup"]);
    await advance(PERIOD - 1);
    expect(f.triggers()).toHaveLength(4);
    await advance(1);
    expect(f.triggers().slice(4)).toEqual(["periodic"]);
  });
});
