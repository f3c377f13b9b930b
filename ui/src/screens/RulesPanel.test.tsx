import { render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import type { RuleListResult } from "@/lib/commands";
import { installNativeBridge, malformed, type Responder } from "@/test/fakes";

import { failureText, RulesPanel } from "./RulesPanel";

function show(listRules: Responder<"list_rules">) {
  const bridge = installNativeBridge({ list_rules: listRules });
  render(<RulesPanel />);
  return bridge;
}

/** The table's rows, header row first, as the texts of their cells. */
const rows = () =>
  screen
    .getAllByRole("row")
    .map((r) => [...r.querySelectorAll("th, td")].map((c) => c.textContent));

describe("Rules screen", () => {
  it("says it is loading until the list arrives, and asks once", async () => {
    let answer!: (v: RuleListResult) => void;
    const { calls } = show(() => new Promise((r) => (answer = r)));
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe("Rules (view only)");
    expect(screen.getByText("Loading\u2026")).toBeTruthy();
    answer({ rules: [{ name: "EMAIL", priority: 40, source: "built-in" }] });
    await screen.findByRole("table");
    expect(screen.queryByText("Loading\u2026")).toBeNull();
    expect(calls()).toEqual([{ cmd: "list_rules", args: {} }]);
  });

  it("lists the rules in the answer's order with a badge per source", async () => {
    show(() => ({
      rules: [
        { name: "PRIVATE_KEY", priority: 1, source: "built-in" },
        { name: "TICKET", priority: 5, source: "custom" },
        { name: "EMAIL", priority: 40, source: "built-in" },
      ],
    }));
    await screen.findByRole("table");
    expect(rows()).toEqual([
      ["#", "Name", "Priority", "Source"],
      ["1", "PRIVATE_KEY", "1", "built-in"],
      ["2", "TICKET", "5", "custom"],
      ["3", "EMAIL", "40", "built-in"],
    ]);
    const badge = (name: string) =>
      within(screen.getByText(name).closest("tr")!).getByText(/built-in|custom/);
    expect(badge("TICKET").className).toMatch(/border-purple-/);
    expect(badge("TICKET").className).toMatch(/text-purple-/);
    for (const name of ["PRIVATE_KEY", "EMAIL"]) {
      expect(badge(name).className).toMatch(/text-muted-foreground/);
      expect(badge(name).className).not.toMatch(/purple/);
    }
  });

  it.each([
    ["an empty list", { rules: [] }],
    ["an answer without rules", { total: 3 }],
    ["no answer", null],
  ])("shows only the header row for %s", async (_, answer) => {
    show(() => malformed<"list_rules">(answer));
    await screen.findByRole("table");
    expect(rows()).toEqual([["#", "Name", "Priority", "Source"]]);
  });

  it.each(["rules lock", "rules meta lock"])("shows the failure %j as it is, in red", async (failure) => {
    show(() => Promise.reject(failure));
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toBe(failure);
    expect(alert.className).toMatch(/text-red-/);
    expect(screen.queryByRole("table")).toBeNull();
    expect(screen.queryByText("Loading\u2026")).toBeNull();
  });
});

describe("failure text", () => {
  it.each([
    ["a text", "rules lock", "rules lock"],
    ["an Error", new Error("bridge gone"), "bridge gone"],
    ["an Error without a message", new Error(""), "Failed to load rules"],
    ["anything else", { code: 5 }, "Failed to load rules"],
    ["nothing", undefined, "Failed to load rules"],
  ])("of %s", (_, failure, text) => {
    expect(failureText(failure)).toBe(text);
  });
});
