import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { CommandArgs, RedactResult } from "@/lib/commands";
import { downloadText } from "@/lib/download";
import { editorIn } from "@/components/ui/text-editor";
import { type Deferred, deferred, installNativeBridge, type Responder } from "@/test/fakes";

import { PastePanel } from "./PastePanel";

vi.mock("@/lib/download", () => ({ downloadText: vi.fn() }));

const INPUT_PLACEHOLDER = "Paste code, logs, or text here...";
const OUTPUT_PLACEHOLDER = "Processed redacted text will appear here...";
const GITHUB = "ghp_16C7e42F292c6912E7710c838347Ae178B4a";
const heads = (labels: string) =>
  `Heads-up: potential secrets detected (${labels}). Redaction runs locally.`;


/** Redacts "secret" and counts the replacements, like a tiny native side. */
const fakeRedact = (args: CommandArgs<"redact">) => {
  const input = String(args.input);
  return { redacted: input.replaceAll("secret", "<SECRET>"), total: input.split("secret").length - 1 };
};

let clipboard: ReturnType<typeof vi.fn>;
function installClipboard(fail = false) {
  clipboard = vi.fn((_text: string) => (fail ? Promise.reject(new Error("denied")) : Promise.resolve()));
  Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText: clipboard } });
}

function renderPanel(redact: Responder<"redact"> = fakeRedact) {
  const bridge = installNativeBridge({ redact });
  const view = render(<PastePanel />);
  const redactCalls = () => bridge.calls().filter((c) => c.cmd === "redact");
  return { ...view, bridge, redactCalls };
}

const INPUT_LABEL = "Input (paste, or drop a file)";
const OUTPUT_LABEL = "Output (redacted)";
// The boxes are editors: their text boxes are the editable elements the labels name.
const box = (label: string) => screen.getByRole("textbox", { name: label });
const inputBox = () => box(INPUT_LABEL);
const outputBox = () => box(OUTPUT_LABEL);
const viewOf = (el: Element) => editorIn(el.closest("[data-slot=textarea]"))!;
const textIn = (el: Element) => viewOf(el).state.doc.toString();
/** Replaces a box's text as an edit in it does (typing, pasting, deleting). */
const edit = (el: Element, value: string) =>
  act(() => {
    const view = viewOf(el);
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: value }, userEvent: "input.paste" });
  });
const select = (el: Element, from: number, to: number) =>
  act(() => viewOf(el).dispatch({ selection: { anchor: from, head: to } }));
const button = (name: string | RegExp) => screen.getByRole("button", { name }) as HTMLButtonElement;
const typeInput = (value: string) => edit(inputBox(), value);
const countLine = () => screen.queryByText(/^Redactions: total /)?.textContent ?? null;
const warningLine = () => screen.queryByText(/^Heads-up/)?.textContent ?? null;
/** Presses a key on the window, as focus anywhere would; true when its ordinary action went ahead. */
const press = (init: KeyboardEventInit, target: Element | Window = window) =>
  fireEvent.keyDown(target, init);
const flush = () => act(async () => {});

async function processed(text: string) {
  typeInput(text);
  fireEvent.click(button("Process"));
  await waitFor(() => expect(countLine()).not.toBeNull());
}

beforeEach(() => {
  installClipboard();
  vi.mocked(downloadText).mockClear();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("PastePanel layout", () => {
  it("shows its labels, boxes and controls", () => {
    const { container } = renderPanel();
    expect(container.querySelector("[data-screen=paste]")).toBeTruthy();
    expect(screen.getByLabelText(INPUT_LABEL)).toBe(inputBox());
    expect(screen.getByLabelText(OUTPUT_LABEL)).toBe(outputBox());
    expect(inputBox().getAttribute("aria-placeholder")).toBe(INPUT_PLACEHOLDER);
    expect(outputBox().getAttribute("aria-placeholder")).toBe(OUTPUT_PLACEHOLDER);
    expect(inputBox().getAttribute("aria-multiline")).toBe("true");
    expect(inputBox().getAttribute("spellcheck")).toBe("false");
    expect(button("Process").disabled).toBe(true);
    expect(button("Copy").disabled).toBe(true);
    expect(button("Copy").title).toBe("Copies the redacted version. Hold ⌥ to copy original.");
    expect(button("Save as…").disabled).toBe(false);
    expect(button("Panic scrub").title).toBe("Panic scrub (Shift+Esc)");
    const picker = container.querySelector("input[type=file]") as HTMLInputElement;
    expect(picker.accept).toBe(
      ".txt,.log,.md,.json,.yaml,.yml,.sh,.env,.conf,.cfg,.ini,.ts,.tsx,.js,.jsx,.py,.go,.rb,.rs,.java,.cs,.cpp,.c,.h,.hpp,.toml,.lock,.cfg,.conf,.properties,.*",
    );
    expect(countLine()).toBeNull();
    expect(warningLine()).toBeNull();
    const buttons = screen.getAllByRole("button").map((b) => b.textContent);
    expect(buttons).toEqual(["Load file", "Process", "Clear", "Reveal original", "Diff view", "Copy", "Save as…", "Panic scrub"]);
  });
});

describe("Process", () => {
  it("redacts the untrimmed input and shows the output, the count and the heads-up", async () => {
    const { redactCalls } = renderPanel();
    await processed("  password: secret123  \n");
    expect(redactCalls()).toEqual([{ cmd: "redact", args: { input: "  password: secret123  \n" } }]);
    expect(textIn(outputBox())).toBe("  password: <SECRET>123  \n");
    expect(countLine()).toBe("Redactions: total 1");
    expect(warningLine()).toBe(heads("Password literal"));
  });

  it.each([
    ["the button", () => fireEvent.click(button("Process"))],
    ["Control+Enter", () => press({ key: "Enter", ctrlKey: true })],
    ["Command+Enter", () => press({ key: "Enter", metaKey: true })],
  ])("with only white space, %s does nothing, not even the pre-scan", async (_name, act_) => {
    const { redactCalls } = renderPanel();
    typeInput(" \n\t \r\n ");
    expect(button("Process").disabled).toBe(true);
    act_();
    await flush();
    expect(redactCalls()).toEqual([]);
    expect(warningLine()).toBeNull();
    expect(button("Process").textContent).toBe("Process");
  });

  it("lists the hints in their own order and replaces them at each Process", async () => {
    renderPanel();
    await processed(`Authorization: Bearer abc.def\n${GITHUB}`);
    expect(warningLine()).toBe(heads("GitHub token, Bearer token"));
    await processed("nothing to see");
    expect(warningLine()).toBeNull();
  });

  it("reads Processing... and is disabled until the answer, which Control+Enter does not wait for", async () => {
    const answers: Deferred<RedactResult>[] = [];
    const { redactCalls } = renderPanel(() => {
      const d = deferred<RedactResult>();
      answers.push(d);
      return d.promise;
    });
    typeInput("first secret");
    fireEvent.click(button("Process"));
    expect(button("Processing...").disabled).toBe(true);
    typeInput("second secret secret");
    expect(press({ key: "enter", ctrlKey: true })).toBe(false);
    expect(redactCalls()).toHaveLength(2);
    // Answers are applied as they arrive, also an older one after a newer.
    await act(async () => answers[1].resolve(fakeRedact({ input: "second secret secret" })));
    expect(textIn(outputBox())).toBe("second <SECRET> <SECRET>");
    expect(countLine()).toBe("Redactions: total 2");
    expect(button("Process").disabled).toBe(false);
    await act(async () => answers[0].resolve(fakeRedact({ input: "first secret" })));
    expect(textIn(outputBox())).toBe("first <SECRET>");
    expect(countLine()).toBe("Redactions: total 1");
  });

  it("applies an answer that arrives after Clear", async () => {
    const answer = deferred<RedactResult>();
    renderPanel(() => answer.promise);
    typeInput("my secret");
    fireEvent.click(button("Process"));
    fireEvent.click(button("Clear"));
    expect(textIn(inputBox())).toBe("");
    await act(async () => answer.resolve({ redacted: "my <SECRET>", total: 1 }));
    expect(textIn(outputBox())).toBe("my <SECRET>");
    expect(countLine()).toBe("Redactions: total 1");
  });

  it("drops an answer that arrives after the screen was left", async () => {
    const answer = deferred<RedactResult>();
    const errors = vi.spyOn(console, "error");
    const { unmount } = renderPanel(() => answer.promise);
    typeInput("my secret");
    fireEvent.click(button("Process"));
    unmount();
    await act(async () => answer.resolve({ redacted: "my <SECRET>", total: 1 }));
    expect(errors).not.toHaveBeenCalled();
  });

  it("on a failed redact keeps the output and the count, shows the new heads-up and clears processing", async () => {
    let fail = false;
    renderPanel((args) => {
      if (fail) throw new Error("rules poisoned");
      return fakeRedact(args);
    });
    await processed("a secret");
    fail = true;
    typeInput("password: hunter22 secret");
    fireEvent.click(button("Process"));
    await waitFor(() => expect(button("Process").disabled).toBe(false));
    expect(textIn(outputBox())).toBe("a <SECRET>");
    expect(countLine()).toBe("Redactions: total 1");
    expect(warningLine()).toBe(heads("Password literal"));
  });
});

describe("Copy", () => {
  it.each([
    ["without Option copies the output", false, "in", "out", "out"],
    ["with Option copies the input", true, "in", "out", "in"],
    ["with Option copies the input when there is no output", true, "in", "", "in"],
    ["without Option and no output copies nothing", false, "in", "", null],
  ])("%s", async (_name, altKey, input, output, copied) => {
    renderPanel();
    typeInput(input);
    edit(outputBox(), output);
    fireEvent.click(button("Copy"), { altKey });
    await flush();
    if (copied === null) expect(clipboard).not.toHaveBeenCalled();
    else expect(clipboard.mock.calls).toEqual([[copied]]);
    expect(screen.queryByText("Copied!") !== null).toBe(copied !== null);
  });

  it("shows Copied! for 1500 ms from the first copy; a second copy does not extend it", async () => {
    vi.useFakeTimers();
    renderPanel();
    typeInput("in");
    edit(outputBox(), "out");
    fireEvent.click(button("Copy"));
    await flush();
    expect(screen.getByText("Copied!").className).toMatch(/text-green-600/);
    await act(async () => vi.advanceTimersByTime(1000));
    fireEvent.click(button("Copy"));
    await flush();
    await act(async () => vi.advanceTimersByTime(499));
    expect(screen.queryByText("Copied!")).not.toBeNull();
    await act(async () => vi.advanceTimersByTime(1));
    expect(screen.queryByText("Copied!")).toBeNull();
  });

  it("shows nothing when the clipboard refuses", async () => {
    installClipboard(true);
    renderPanel();
    typeInput("in");
    fireEvent.click(button("Copy"), { altKey: true });
    await flush();
    expect(clipboard).toHaveBeenCalledWith("in");
    expect(screen.queryByText("Copied!")).toBeNull();
  });
});

describe("reveal and diff", () => {
  it("with reveal on shows the input in the output box, yet Copy and Save as… take the output", async () => {
    renderPanel();
    await processed("a secret");
    fireEvent.click(button("Reveal original"));
    const revealed = box("Original (revealed)");
    expect(textIn(revealed)).toBe("a secret");
    expect(revealed.getAttribute("aria-placeholder")).toBe("Original text");
    fireEvent.click(button("Copy"));
    await flush();
    expect(clipboard).toHaveBeenCalledWith("a <SECRET>");
    fireEvent.click(button("Save as…"));
    expect(downloadText).toHaveBeenCalledWith("redacted.txt", "a <SECRET>");
    // Edits in the revealed box change the input.
    edit(revealed, "edited");
    expect(textIn(inputBox())).toBe("edited");
    // And edits in the input box show in the revealed box.
    await edit(inputBox(), "edited again");
    expect(textIn(revealed)).toBe("edited again");
    fireEvent.click(button("Hide original"));
    expect(textIn(outputBox())).toBe("a <SECRET>");
  });

  it("shows the comparison of input and output in place of the output box", async () => {
    const { container } = renderPanel();
    await processed("a secret");
    fireEvent.click(button("Reveal original"));
    fireEvent.click(button("Diff view"));
    expect(screen.getByText("Original (revealed)")).toBeTruthy();
    expect(screen.queryByRole("textbox", { name: "Original (revealed)" })).toBeNull();
    // The viewer's script loads on first use.
    await waitFor(() => expect(container.querySelector("del")?.textContent).toBe("secret"));
    expect(container.querySelector("ins")?.textContent).toBe("<SECRET>");
    fireEvent.click(button("Hide diff"));
    expect(container.querySelector("table")).toBeNull();
  });
  it("follows edits of the input once typing pauses, not on every key", async () => {
    const { container } = renderPanel();
    await processed("a secret");
    fireEvent.click(button("Diff view"));
    await waitFor(() => expect(container.querySelector("del")?.textContent).toBe("secret"));
    edit(inputBox(), "a public");
    await flush();
    expect(container.querySelector("del")?.textContent).toBe("secret");
    await waitFor(() => expect(container.querySelector("del")?.textContent).toBe("public"));
  });
});

describe("keyboard shortcuts", () => {
  it.each([
    ["Escape clears everything", { key: "Escape", shiftKey: false }, { input: "", output: "", count: null, warning: null }],
    [
      "Shift+Escape scrubs the output only",
      { key: "Escape", shiftKey: true },
      { input: "password: hunter22 secret", output: "", count: "Redactions: total 1", warning: heads("Password literal") },
    ],
  ])("%s", async (_name, key, after) => {
    renderPanel();
    await processed("password: hunter22 secret");
    fireEvent.click(button("Copy"));
    await flush();
    clipboard.mockClear();
    expect(press(key, inputBox())).toBe(false);
    await flush();
    expect({
      input: textIn(inputBox()),
      output: textIn(outputBox()),
      count: countLine(),
      warning: warningLine(),
    }).toEqual(after);
    expect(screen.queryByText("Copied!")).toBeNull();
    expect(clipboard.mock.calls).toEqual(key.shiftKey ? [[""]] : []);
  });

  it("Escape also turns reveal and the diff off", async () => {
    const { container } = renderPanel();
    await processed("a secret");
    fireEvent.click(button("Reveal original"));
    fireEvent.click(button("Diff view"));
    press({ key: "Escape" });
    expect(screen.getByText("Output (redacted)")).toBeTruthy();
    expect(textIn(outputBox())).toBe("");
    expect(container.querySelector("table")).toBeNull();
    expect(button("Reveal original")).toBeTruthy();
  });

  it.each([
    ["Control+C", { key: "c", ctrlKey: true }],
    ["Command+Shift+C", { key: "C", metaKey: true, shiftKey: true }],
    ["Control+Alt+C", { key: "c", ctrlKey: true, altKey: true }],
  ])("%s in the input box copies the whole output, not the selection", async (_name, key) => {
    renderPanel();
    await processed("one secret two");
    select(inputBox(), 0, 3);
    expect(press(key, inputBox())).toBe(false);
    await flush();
    expect(clipboard.mock.calls).toEqual([["one <SECRET> two"]]);
  });

  it("Control+Enter inside the input box processes without breaking the line; Enter alone breaks it", async () => {
    const { redactCalls } = renderPanel();
    typeInput("a secret");
    select(inputBox(), 8, 8);
    expect(press({ key: "Enter", ctrlKey: true }, inputBox())).toBe(false);
    await waitFor(() => expect(countLine()).toBe("Redactions: total 1"));
    expect(redactCalls()).toEqual([{ cmd: "redact", args: { input: "a secret" } }]);
    expect(textIn(inputBox())).toBe("a secret");
    expect(press({ key: "Enter" }, inputBox())).toBe(false);
    expect(textIn(inputBox())).toBe("a secret\n");
  });

  it("Control+Z inside a box takes back its own edits, not the text the page put there", async () => {
    renderPanel();
    await processed("a secret");
    const out = outputBox();
    press({ key: "z", ctrlKey: true }, out);
    expect(textIn(out)).toBe("a <SECRET>");
    edit(out, "changed");
    press({ key: "z", ctrlKey: true }, out);
    expect(textIn(out)).toBe("a <SECRET>");
    press({ key: "y", ctrlKey: true }, out);
    expect(textIn(out)).toBe("changed");
  });

  it("Control+C with no output copies nothing and still suppresses the ordinary copy", async () => {
    renderPanel();
    typeInput("some text");
    select(inputBox(), 0, 4);
    expect(press({ key: "c", ctrlKey: true }, inputBox())).toBe(false);
    await flush();
    expect(clipboard).not.toHaveBeenCalled();
  });

  it.each([
    ["Control+S saves the output", { key: "s", ctrlKey: true }, "a <SECRET>"],
    ["Command+S saves the output", { key: "S", metaKey: true }, "a <SECRET>"],
  ])("%s", async (_name, key, saved) => {
    renderPanel();
    await processed("a secret");
    expect(press(key)).toBe(false);
    expect(downloadText).toHaveBeenCalledWith("redacted.txt", saved);
  });

  it("leaves other keys alone, and keys that compose text in an input method", () => {
    renderPanel();
    typeInput("kept");
    for (const key of [
      { key: "c" },
      { key: "s", altKey: true },
      { key: "Enter" },
      { key: "x", ctrlKey: true },
      { key: "Escape", isComposing: true },
    ]) {
      expect(press(key)).toBe(true);
    }
    expect(downloadText).not.toHaveBeenCalled();
    expect(textIn(inputBox())).toBe("kept");
  });

  it("stops listening when the screen is left", async () => {
    const { unmount, redactCalls } = renderPanel();
    typeInput("a secret");
    unmount();
    expect(press({ key: "Enter", ctrlKey: true })).toBe(true);
    expect(press({ key: "s", ctrlKey: true })).toBe(true);
    await flush();
    expect(redactCalls()).toEqual([]);
    expect(downloadText).not.toHaveBeenCalled();
  });
});

describe("Save as… and Panic scrub", () => {
  it("saves an empty redacted.txt when there is no output", () => {
    renderPanel();
    typeInput("not processed");
    fireEvent.click(button("Save as…"));
    expect(downloadText).toHaveBeenCalledWith("redacted.txt", "");
  });

  it("Panic scrub wipes the output and the clipboard, keeps the rest, and ignores a refused write", async () => {
    renderPanel();
    await processed("password: hunter22 secret");
    fireEvent.click(button("Reveal original"));
    fireEvent.click(button("Diff view"));
    installClipboard(true);
    fireEvent.click(button("Panic scrub"));
    await flush();
    expect(clipboard).toHaveBeenCalledWith("");
    fireEvent.click(button("Hide diff"));
    fireEvent.click(button("Hide original"));
    expect(textIn(outputBox())).toBe("");
    expect(textIn(inputBox())).toBe("password: hunter22 secret");
    expect(countLine()).toBe("Redactions: total 1");
    expect(warningLine()).toBe(heads("Password literal"));
  });
});

describe("files", () => {
  const file = (text: string, name = "notes.log") => new File([text], name, { type: "text/plain" });

  it("Load file replaces the input with the file's text; Clear lets the same file load again", async () => {
    const { container } = renderPanel();
    await processed("a secret");
    const picker = container.querySelector("input[type=file]") as HTMLInputElement;
    const clicked = vi.spyOn(picker, "click").mockImplementation(() => {});
    fireEvent.click(button("Load file"));
    expect(clicked).toHaveBeenCalled();
    fireEvent.change(picker, { target: { files: [file("from the file é\n"), file("second")] } });
    await waitFor(() => expect(textIn(inputBox())).toBe("from the file é\n"));
    expect(textIn(outputBox())).toBe("a <SECRET>");
    expect(countLine()).toBe("Redactions: total 1");

    const reset = vi.spyOn(picker, "value", "set");
    fireEvent.click(button("Clear"));
    expect(reset).toHaveBeenCalledWith("");
  });

  it("keeps CRLF and lone CR line ends of a loaded file through edits and Process", async () => {
    const { container, redactCalls } = renderPanel();
    const text = "one secret\r\ntwo\r\nold mac\rlast\r\n";
    fireEvent.change(container.querySelector("input[type=file]")!, { target: { files: [file(text)] } });
    await waitFor(() => expect(textIn(inputBox())).toBe(text));
    const view = viewOf(inputBox());
    act(() => view.dispatch({ changes: { from: 0, insert: "new\r\n" }, userEvent: "input.paste" }));
    fireEvent.click(button("Process"));
    await waitFor(() => expect(countLine()).toBe("Redactions: total 1"));
    expect(redactCalls()[0].args.input).toBe(`new\r\n${text}`);
    expect(textIn(outputBox())).toBe(`new\r\none <SECRET>\r\ntwo\r\nold mac\rlast\r\n`);
  });

  it("leaves the input alone when the file cannot be read", async () => {
    class FailingReader {
      result = null;
      error = new DOMException("unreadable", "NotReadableError");
      onload: (() => void) | null = null;
      onerror: (() => void) | null = null;
      readAsText() {
        queueMicrotask(() => this.onerror?.());
      }
    }
    vi.stubGlobal("FileReader", FailingReader);
    const { container } = renderPanel();
    typeInput("kept");
    fireEvent.change(container.querySelector("input[type=file]")!, { target: { files: [file("x")] } });
    await flush();
    expect(textIn(inputBox())).toBe("kept");
  });

  it.each([
    ["a dropped file replaces the input", [file("dropped text")], "dropped text"],
    ["a drop without a file changes nothing", [], "kept"],
  ])("%s", async (_name, files, after) => {
    const { container } = renderPanel();
    typeInput("kept");
    const grid = container.querySelector("[data-screen=paste]")!;
    expect(fireEvent.dragOver(grid, { dataTransfer: { files, types: ["Files"] } })).toBe(false);
    expect(fireEvent.drop(grid, { dataTransfer: { files, types: ["Files"] } })).toBe(false);
    await waitFor(() => expect(textIn(inputBox())).toBe(after));
    await flush();
    expect(textIn(inputBox())).toBe(after);
  });
});
