import { act, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installMediaQuery } from "@/test/fakes";

const isDark = () => document.documentElement.classList.contains("dark");

async function startPage() {
  vi.resetModules();
  await act(async () => {
    await import("./main");
  });
}

describe("page start", () => {
  beforeEach(() => {
    document.body.innerHTML = '<div id="root"></div>';
  });
  afterEach(() => {
    document.body.innerHTML = "";
  });

  it.each([
    ["dark", false, "true"],
    ["light", true, "false"],
  ])("a stored %j theme is set before the page root reads it", async (stored, systemDark, checked) => {
    window.localStorage.setItem("theme", stored);
    installMediaQuery(systemDark);
    await startPage();
    expect(screen.getByRole("switch", { name: "Dark theme" }).getAttribute("aria-checked")).toBe(checked);
  });

  it("keeps following the system after the switch was used, without moving the switch", async () => {
    const user = userEvent.setup();
    const query = installMediaQuery(true);
    await startPage();
    const sw = screen.getByRole("switch", { name: "Dark theme" });
    expect(isDark()).toBe(true);
    expect(sw.getAttribute("aria-checked")).toBe("true");

    await user.click(sw);
    expect(isDark()).toBe(false);
    expect(window.localStorage.getItem("theme")).toBe("light");

    act(() => query.set(false));
    act(() => query.set(true));
    expect(isDark()).toBe(true);
    expect(sw.getAttribute("aria-checked")).toBe("false");
  });
});
