import { describe, expect, it, vi } from "vitest";

import { installMediaQuery } from "@/test/fakes";

import { startTheme } from "./theme";

const isDark = () => document.documentElement.classList.contains("dark");

describe("theme start-up", () => {
  it.each([
    ["dark", false, true],
    ["light", true, false],
  ])("a stored %j wins over the system preference and is not watched", (stored, systemDark, dark) => {
    window.localStorage.setItem("theme", stored);
    const query = installMediaQuery(systemDark);
    startTheme();
    expect(isDark()).toBe(dark);
    query.set(!systemDark);
    expect(isDark()).toBe(dark);
  });

  it.each([
    ["nothing stored", null],
    ["an unknown value", "blue"],
    ["a value in the wrong case", "Dark"],
  ])("with %s it follows the system preference and keeps following it", (_, stored) => {
    if (stored !== null) window.localStorage.setItem("theme", stored);
    const query = installMediaQuery(true);
    startTheme();
    expect(isDark()).toBe(true);
    query.set(false);
    expect(isDark()).toBe(false);
    query.set(true);
    expect(isDark()).toBe(true);
  });

  it("starts light on a light system and removes a leftover dark class", () => {
    document.documentElement.classList.add("dark");
    installMediaQuery(false);
    startTheme();
    expect(isDark()).toBe(false);
  });

  it("uses the older listener registration where change events are missing", () => {
    const query = installMediaQuery(false, true);
    startTheme();
    expect(isDark()).toBe(false);
    query.set(true);
    expect(isDark()).toBe(true);
  });

  it("falls back to following the system when storage cannot be read", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("SecurityError");
    });
    installMediaQuery(true);
    expect(() => startTheme()).not.toThrow();
    expect(isDark()).toBe(true);
  });
});
