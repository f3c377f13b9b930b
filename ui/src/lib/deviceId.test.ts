import { describe, expect, it, vi } from "vitest";

import { fallbackDeviceId, loadDeviceId } from "./deviceId";

describe("device id", () => {
  it("makes a random UUID once and reuses the stored one afterwards", () => {
    const uuid = vi.spyOn(globalThis.crypto, "randomUUID");
    const first = loadDeviceId();
    expect(first).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(window.localStorage.getItem("deviceId")).toBe(first);
    expect(loadDeviceId()).toBe(first);
    expect(uuid).toHaveBeenCalledTimes(1);
  });

  it("replaces an empty stored id", () => {
    window.localStorage.setItem("deviceId", "");
    const id = loadDeviceId();
    expect(id).not.toBe("");
    expect(window.localStorage.getItem("deviceId")).toBe(id);
  });

  it("falls back to hex time and two random parts without randomUUID", () => {
    vi.stubGlobal("crypto", {});
    const id = loadDeviceId();
    expect(id).toMatch(/^[0-9a-f]+-[0-9a-f]{0,8}-[0-9a-f]{0,8}$/);
    expect(window.localStorage.getItem("deviceId")).toBe(id);
  });

  it.each([
    ["long fractions", 0x18f2c3a4b5d, [0.1, 0.75], "18f2c3a4b5d-19999999-c"],
    ["a zero fraction", 255, [0, 0.5], "ff--8"],
    ["many digits", 1, [0.123456789, 0.987654321], "1-1f9add37-fcd6e9e0"],
  ])("fallback form with %s", (_, now, fractions, expected) => {
    const random = vi.fn<() => number>();
    for (const f of fractions) random.mockReturnValueOnce(f);
    expect(fallbackDeviceId(now, random)).toBe(expected);
  });

  it.each([
    ["reading", "getItem"],
    ["storing", "setItem"],
  ] as const)("gives unknown-device and stores nothing when %s fails", (_, method) => {
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    vi.spyOn(Storage.prototype, method).mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    expect(loadDeviceId()).toBe("unknown-device");
    if (method === "getItem") expect(setItem).not.toHaveBeenCalled();
    vi.restoreAllMocks();
    expect(window.localStorage.getItem("deviceId")).toBeNull();
  });

  it("gives unknown-device when generating fails", () => {
    vi.spyOn(globalThis.crypto, "randomUUID").mockImplementation(() => {
      throw new Error("no entropy");
    });
    expect(loadDeviceId()).toBe("unknown-device");
    expect(window.localStorage.getItem("deviceId")).toBeNull();
  });
});
