import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import { DiffView } from "./DiffView";

// Fourteen lines; line 2 changes in place and lines 4-6 (a key block) become one line.
const OLD = [
  "start",
  "mail anna@example.com now",
  "loading key",
  "-----BEGIN RSA PRIVATE KEY-----",
  "MIIEowIBAAKCAQEAu1SU1LfVLPHCozMxH2Mo4lgOEePzNm0tRgeLezV6ffAt0gun",
  "-----END RSA PRIVATE KEY-----",
  "a",
  "b",
  "c",
  "d",
  "e",
  "f",
  "g",
  "end",
].join("\n");
const NEW = OLD.replace("anna@example.com", "<EMAIL>").replace(/-----BEGIN[\s\S]*KEY-----/, "<SECRET>");

const rowTexts = (container: HTMLElement) =>
  [...container.querySelectorAll("tbody tr")].map((tr) =>
    [...tr.querySelectorAll("td")].map((td) => td.textContent).filter((t) => t !== ""),
  );

describe("DiffView", () => {
  it("draws aligned rows with line numbers, markers and folds far from changes", () => {
    const { container } = render(<DiffView oldText={OLD} newText={NEW} />);
    expect(rowTexts(container)).toEqual([
      ["1", "start", "1", "start"],
      ["2", "-", "mail anna@example.com now", "2", "+", "mail <EMAIL> now"],
      ["3", "loading key", "3", "loading key"],
      ["4", "-", "-----BEGIN RSA PRIVATE KEY-----", "4", "+", "<SECRET>"],
      ["5", "-", "MIIEowIBAAKCAQEAu1SU1LfVLPHCozMxH2Mo4lgOEePzNm0tRgeLezV6ffAt0gun"],
      ["6", "-", "-----END RSA PRIVATE KEY-----"],
      ["7", "a", "5", "a"],
      ["8", "b", "6", "b"],
      ["9", "c", "7", "c"],
      ["expand", "Expand 5 lines ..."],
    ]);
  });

  it("highlights the changed words only", () => {
    const { container } = render(<DiffView oldText={OLD} newText={NEW} />);
    expect([...container.querySelectorAll("del")].map((e) => e.textContent)).toContain("anna@example.com");
    expect([...container.querySelectorAll("ins")].map((e) => e.textContent)).toContain("<EMAIL>");
    expect([...container.querySelectorAll("del, ins")].map((e) => e.textContent)).not.toContain("mail");
  });

  it("unfolds a folded run into its real lines", () => {
    const { container } = render(<DiffView oldText={OLD} newText={NEW} />);
    fireEvent.click(screen.getByText("Expand 5 lines ..."));
    expect(rowTexts(container).slice(9)).toEqual([
      ["10", "d", "8", "d"],
      ["11", "e", "9", "e"],
      ["12", "f", "10", "f"],
      ["13", "g", "11", "g"],
      ["14", "end", "12", "end"],
    ]);
    expect(screen.queryByText(/^Expand/)).toBeNull();
  });

  it.each([
    [false, "#e6ffed", "#ffeef0", "#acf2bd", "#fdb8c0"],
    [true, "#063a16", "#3a0d0d", "#14532d", "#7f1d1d"],
  ])("dark=%s takes its colours from the theme in force when drawn", (dark, added, removed, wordAdded, wordRemoved) => {
    document.documentElement.classList.toggle("dark", dark);
    const { container } = render(<DiffView oldText={OLD} newText={NEW} />);
    const bg = (el: Element | null) => (el ? getComputedStyle(el).backgroundColor : null);
    const hex = (rgb: string | null) =>
      rgb && `#${(rgb.match(/\d+/g) ?? []).slice(0, 3).map((n) => Number(n).toString(16).padStart(2, "0")).join("")}`;
    const changedRow = container.querySelectorAll("tbody tr")[1];
    const [leftGutter, , , rightGutter] = changedRow.querySelectorAll("td");
    expect(hex(bg(leftGutter))).toBe(removed);
    expect(hex(bg(rightGutter))).toBe(added);
    expect(hex(bg(changedRow.querySelector("del")))).toBe(wordRemoved);
    expect(hex(bg(changedRow.querySelector("ins")))).toBe(wordAdded);
  });

  it("shows identical texts as one fold", () => {
    render(<DiffView oldText={"a\nb\nc\nd\ne"} newText={"a\nb\nc\nd\ne"} />);
    expect(screen.getByText("Expand 5 lines ...")).toBeTruthy();
  });
});
