import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { toast } from "sonner";
import { beforeEach, describe, expect, it, vi } from "vitest";

import type { RuleInfoResult } from "@/lib/commands";
import { installNativeBridge, malformed, setWindowWidth } from "@/test/fakes";

import App from "./App";

const ruleInfo = (answer: unknown) => installNativeBridge({ rule_info: () => malformed<"rule_info">(answer) });

function renderAt(hash: string) {
  window.location.hash = hash;
  return render(<App />);
}

const markedTab = () => screen.getByRole("tab", { selected: true });
const mainArea = () => screen.getByRole("main");
const footerText = () => screen.getByRole("contentinfo").textContent;

// Without a rules server every start logs the failed rule sync.
beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

describe("routing", () => {
  it.each([
    ["", "Paste & Redact", "", "paste"],
    ["#/", "Paste & Redact", "#/", "paste"],
    ["#/files", "Paste & Redact", "#/files", "paste"],
    ["#/streams", "Streams", "#/streams", "streams"],
    ["#/rules", "Rules", "#/rules", "rules"],
    ["#/nowhere", "Paste & Redact", "#/nowhere", null],
    ["#/rules/extra", "Paste & Redact", "#/rules/extra", null],
  ])("hash %j marks %s, leaves the hash as %j, shows screen %s", (hash, tab, after, shown) => {
    renderAt(hash);
    expect(markedTab().textContent).toBe(tab);
    expect(window.location.hash).toBe(after);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Hushgrain Client");
    const screens = mainArea().querySelectorAll(":scope > [data-screen]");
    expect([...screens].map((e) => e.getAttribute("data-screen"))).toEqual(shown ? [shown] : []);
    if (!shown) expect(mainArea().childElementCount).toBe(0);
    expect(screen.getByRole("contentinfo")).toBeTruthy();
  });

  it("follows hash changes made outside the header", async () => {
    renderAt("#/");
    act(() => {
      window.location.hash = "#/rules";
    });
    await waitFor(() => expect(markedTab().textContent).toBe("Rules"));
    act(() => {
      window.location.hash = "#/files";
    });
    await waitFor(() => expect(markedTab().textContent).toBe("Paste & Redact"));
    expect(window.location.hash).toBe("#/files");
  });

  it("marks the pressed tab at once, before the hash change is announced", () => {
    renderAt("");
    const seen: string[] = [];
    const onHash = () => seen.push(window.location.hash);
    window.addEventListener("hashchange", onHash);
    try {
      act(() => {
        fireEvent.mouseDown(screen.getByRole("tab", { name: "Streams" }));
      });
      expect(window.location.hash).toBe("#/streams");
      expect(markedTab().textContent).toBe("Streams");
      expect(seen).toEqual([]);
    } finally {
      window.removeEventListener("hashchange", onHash);
    }
  });

  it("sets the hash when a tab is pressed", async () => {
    const user = userEvent.setup();
    renderAt("");
    await user.click(screen.getByRole("tab", { name: "Streams" }));
    expect(window.location.hash).toBe("#/streams");
    expect(markedTab().textContent).toBe("Streams");
    await user.click(screen.getByRole("tab", { name: "Rules" }));
    expect(window.location.hash).toBe("#/rules");
    await user.click(screen.getByRole("tab", { name: "Paste & Redact" }));
    expect(window.location.hash).toBe("#/");
    expect(markedTab().textContent).toBe("Paste & Redact");
  });

  it("navigates when a tab gets keyboard focus", async () => {
    const user = userEvent.setup();
    renderAt("#/streams");
    act(() => markedTab().focus());
    await user.keyboard("{ArrowRight}");
    expect(window.location.hash).toBe("#/rules");
    expect(markedTab().textContent).toBe("Rules");
  });

  it("leaves an unknown path for the paste screen when Paste is chosen", async () => {
    const user = userEvent.setup();
    renderAt("#/nowhere");
    await user.click(screen.getByRole("tab", { name: "Streams" }));
    await user.click(screen.getByRole("tab", { name: "Paste & Redact" }));
    expect(window.location.hash).toBe("#/");
  });
});

describe("compact layout", () => {
  it.each([
    [559, true],
    [560, false],
  ])("at %i px the select is shown: %s", (width, compact) => {
    setWindowWidth(width);
    renderAt("#/streams");
    const select = document.getElementById("navSelect");
    if (compact) {
      expect(screen.queryByRole("tablist")).toBeNull();
      expect(screen.getByLabelText("Go to")).toBe(select);
      expect(select?.textContent).toBe("Streams");
    } else {
      expect(select).toBeNull();
      expect(screen.getByRole("tablist")).toBeTruthy();
    }
  });

  it("switches between tabs and select as the window is resized", () => {
    renderAt("");
    expect(screen.getByRole("tablist")).toBeTruthy();
    act(() => setWindowWidth(400));
    expect(screen.queryByRole("tablist")).toBeNull();
    expect(document.getElementById("navSelect")).not.toBeNull();
    act(() => setWindowWidth(1024));
    expect(screen.getByRole("tablist")).toBeTruthy();
  });

  it("offers Paste, Streams and Rules and navigates to the chosen one", async () => {
    const user = userEvent.setup();
    setWindowWidth(320);
    renderAt("#/nowhere");
    const select = screen.getByLabelText("Go to");
    expect(select.textContent).toBe("Paste");
    await user.click(select);
    const options = screen.getAllByRole("option");
    expect(options.map((o) => o.textContent)).toEqual(["Paste", "Streams", "Rules"]);
    await user.click(screen.getByRole("option", { name: "Rules" }));
    expect(window.location.hash).toBe("#/rules");
    expect(screen.getByLabelText("Go to").textContent).toBe("Rules");
  });
});

describe("offline toggle", () => {
  const toggle = () => screen.getByTitle("Hard offline mode: block all network calls");

  it("flips the mode, stores 1 and 0, and shows it in the button and footer", async () => {
    const user = userEvent.setup();
    renderAt("");
    expect(toggle().textContent).toBe("\u2708\uFE0E Online");
    expect(footerText()).toContain("\u2022 Online");
    expect(toggle().className).not.toMatch(/orange/);

    await user.click(toggle());
    expect(window.localStorage.getItem("offline")).toBe("1");
    expect(toggle().textContent).toBe("\u2708\uFE0E Offline");
    expect(toggle().className).toMatch(/text-orange-\d+/);
    expect(toggle().className).toMatch(/border-orange-\d+/);
    // In the dark theme the outline variant's own border colour must not win over orange.
    expect(toggle().className).toMatch(/(^| )dark:border-orange-\d+/);
    expect(toggle().className).not.toMatch(/dark:border-input/);
    expect(footerText()).toContain("\u2022 Offline mode");

    await user.click(toggle());
    expect(window.localStorage.getItem("offline")).toBe("0");
    expect(toggle().textContent).toBe("\u2708\uFE0E Online");
    expect(toggle().className).toMatch(/text-muted-foreground/);
  });

  it.each([
    ["1", "Offline"],
    ["0", "Online"],
    ["true", "Online"],
    ["", "Online"],
  ])("starts from a stored %j as %s", (stored, label) => {
    window.localStorage.setItem("offline", stored);
    renderAt("");
    expect(toggle().textContent).toBe(`\u2708\uFE0E ${label}`);
  });
});

describe("footer rule counts", () => {
  it("shows fetching… until rule_info answers, then the counts", async () => {
    const answers: ((v: RuleInfoResult) => void)[] = [];
    const { calls } = installNativeBridge({
      rule_info: () => new Promise((r) => answers.push(r)),
      sync_rules: () => new Promise(() => {}),
    });
    renderAt("");
    expect(footerText()).toContain("Rules loaded: fetching\u2026 \u2022 Online");
    expect(screen.getByText("0.1.0")).toBeTruthy();
    // The footer's refresh goes first; the rule sync and the heartbeat's own count follow.
    expect(calls().map((c) => c.cmd)).toEqual(["rule_info", "sync_rules", "rule_info"]);
    await act(async () => answers[0]({ custom: 0, total: 31 }));
    expect(footerText()).toContain("Rules loaded: 31 (custom: 0) \u2022 Online");
    expect(calls()[0]).toEqual({ cmd: "rule_info", args: {} });
  });

  it.each([
    ["an error", null],
    ["an answer without a numeric total", { total: "31", custom: 0 }],
    ["a null answer", undefined],
  ])("keeps fetching… after %s", async (_, answer) => {
    if (answer === null) installNativeBridge({ rule_info: () => Promise.reject(new Error("rules lock")) });
    else ruleInfo(answer ?? null);
    renderAt("");
    await act(async () => {});
    expect(footerText()).toContain("Rules loaded: fetching\u2026");
  });

  it("keeps fetching… without a native bridge", async () => {
    renderAt("");
    await act(async () => {});
    expect(footerText()).toContain("Rules loaded: fetching\u2026");
  });

  it("counts a missing custom as 0", async () => {
    ruleInfo({ total: 40 });
    renderAt("");
    await waitFor(() => expect(footerText()).toContain("Rules loaded: 40 (custom: 0)"));
  });
});

describe("theme switch", () => {
  it("starts from the root element's class and stores the choice", async () => {
    const user = userEvent.setup();
    document.documentElement.classList.add("dark");
    renderAt("");
    const sw = screen.getByRole("switch", { name: "Dark theme" });
    expect(sw.getAttribute("aria-checked")).toBe("true");

    await user.click(sw);
    expect(document.documentElement.classList.contains("dark")).toBe(false);
    expect(window.localStorage.getItem("theme")).toBe("light");
    expect(sw.getAttribute("aria-checked")).toBe("false");

    await user.click(sw);
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect(window.localStorage.getItem("theme")).toBe("dark");
  });
});

describe("toast area", () => {
  it("stacks at the bottom right with at most three visible, each closable", async () => {
    renderAt("");
    act(() => {
      for (const n of [1, 2, 3, 4]) toast(`note ${n}`);
    });
    const area = await screen.findByRole("region", { name: /notifications/i });
    const list = await within(area).findByRole("list");
    expect(list.getAttribute("data-y-position")).toBe("bottom");
    expect(list.getAttribute("data-x-position")).toBe("right");
    await waitFor(() => expect(list.querySelectorAll("[data-sonner-toast]")).toHaveLength(4));
    const visible = list.querySelectorAll('[data-sonner-toast][data-visible="true"]');
    expect(visible).toHaveLength(3);
    expect(within(list).getAllByRole("button", { name: /close/i }).length).toBeGreaterThan(0);
    act(() => toast.dismiss());
  });
});
