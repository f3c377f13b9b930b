import {
  lazy,
  Suspense,
  useEffect,
  useEffectEvent,
  useMemo,
  useRef,
  useState,
  type ChangeEvent,
  type DragEvent,
  type MouseEvent,
} from "react";

import { Button } from "@/components/ui/button";
import { EMPTY_TEXT, editorIn, isBlank, TextEditor, textOf } from "@/components/ui/text-editor";
import { invoke } from "@/lib/bridge";
import { downloadText } from "@/lib/download";
import { secretHints } from "@/lib/secretHints";

// The diff viewer is nearly half of the page's script: it loads when first shown, not at start-up.
const DiffView = lazy(() => import("@/components/DiffView").then((m) => ({ default: m.DiffView })));

const FILE_ACCEPT =
  ".txt,.log,.md,.json,.yaml,.yml,.sh,.env,.conf,.cfg,.ini,.ts,.tsx,.js,.jsx,.py,.go,.rb,.rs,.java,.cs,.cpp,.c,.h,.hpp,.toml,.lock,.cfg,.conf,.properties,.*";

const COPIED_MS = 1500;
// While the diff is shown, edits of the input reach it once typing pauses this long: comparing
// megabytes again on every key would hold up the typing.
const DIFF_PAUSE_MS = 300;

/** Reads a file as UTF-8 text; rejects when it cannot be read. */
function readText(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === "string" ? reader.result : "");
    reader.onerror = () => reject(reader.error);
    reader.readAsText(file, "UTF-8");
  });
}

/** Writes to the system clipboard; a missing clipboard counts as a failed write. */
function writeClipboard(text: string): Promise<void> {
  try {
    return navigator.clipboard.writeText(text);
  } catch (e) {
    return Promise.reject(e);
  }
}

/** The Paste & Redact screen (route "/"). */
export function PastePanel() {
  // The texts stay in the editors' own form: an edit costs nothing in proportion to their size.
  const [input, setInput] = useState(EMPTY_TEXT);
  const [output, setOutput] = useState(EMPTY_TEXT);
  const [count, setCount] = useState<number | null>(null);
  const [processing, setProcessing] = useState(false);
  const [copied, setCopied] = useState(false);
  const [reveal, setReveal] = useState(false);
  const [diff, setDiff] = useState(false);
  // The input the diff compares: taken when the diff opens, then after each pause in typing.
  const [diffInput, setDiffInput] = useState(EMPTY_TEXT);
  const [warning, setWarning] = useState<string | null>(null);

  const fileInput = useRef<HTMLInputElement>(null);
  // Answers, file reads and timers that finish after the screen was left are dropped.
  const mounted = useRef(true);
  const copyTimers = useRef(new Set<ReturnType<typeof setTimeout>>());

  useEffect(() => {
    mounted.current = true;
    const timers = copyTimers.current;
    return () => {
      mounted.current = false;
      for (const t of timers) clearTimeout(t);
      timers.clear();
    };
  }, []);

  const process = async (text: string) => {
    if (text.trim() === "") return;
    setWarning(secretHints(text));
    setProcessing(true);
    // Every answer is applied when it arrives, also one overtaken by a later call.
    try {
      const answer = await invoke("redact", { input: text });
      if (typeof answer?.redacted !== "string" || typeof answer.total !== "number") return;
      if (!mounted.current) return;
      setOutput(textOf(answer.redacted));
      setCount(answer.total);
    } catch {
      // A failed call leaves the output and the count as they were.
    } finally {
      if (mounted.current) setProcessing(false);
    }
  };

  const copy = (text: string) => {
    if (text === "") return;
    writeClipboard(text).then(
      () => {
        if (!mounted.current) return;
        setCopied(true);
        // Each copy has its own timer; a later copy does not extend an earlier one.
        const timer = setTimeout(() => {
          copyTimers.current.delete(timer);
          setCopied(false);
        }, COPIED_MS);
        copyTimers.current.add(timer);
      },
      () => {},
    );
  };

  const saveAs = (text: string) => downloadText("redacted.txt", text);

  const panicScrub = () => {
    setOutput(EMPTY_TEXT);
    setCopied(false);
    writeClipboard("").catch(() => {});
  };

  const clear = () => {
    setInput(EMPTY_TEXT);
    setOutput(EMPTY_TEXT);
    setCount(null);
    setWarning(null);
    setCopied(false);
    setReveal(false);
    setDiff(false);
    // Otherwise picking the same file again would not announce a change.
    if (fileInput.current) fileInput.current.value = "";
  };

  const load = (file: File | undefined) => {
    if (!file) return;
    readText(file).then(
      (text) => {
        if (mounted.current) setInput(textOf(text));
      },
      () => {},
    );
  };

  // The window-wide shortcuts act on the state of the latest render.
  const onShortcut = useEffectEvent((e: KeyboardEvent) => {
    // Keys that compose text in an input method (Escape cancels the composition) are not ours.
    if (e.isComposing) return;
    const mod = e.ctrlKey || e.metaKey;
    const key = typeof e.key === "string" ? e.key.toLowerCase() : "";
    let action: (() => void) | null = null;
    if (mod && key === "enter") action = () => void process(input.toString());
    else if (mod && key === "c") action = () => copy(output.toString());
    else if (key === "escape" && !e.shiftKey) action = clear;
    else if (mod && key === "s") action = () => saveAs(output.toString());
    else if (key === "escape" && e.shiftKey) action = panicScrub;
    if (!action) return;
    e.preventDefault();
    action();
  });

  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => onShortcut(e);
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);

  const onDrop = (e: DragEvent<HTMLDivElement>) => {
    e.preventDefault();
    load(e.dataTransfer?.files?.[0]);
  };
  const acceptDrag = (e: DragEvent<HTMLDivElement>) => e.preventDefault();

  const onCopyClick = (e: MouseEvent<HTMLButtonElement>) =>
    copy((e.altKey ? input : output).toString());

  const inputBlank = useMemo(() => isBlank(input), [input]);
  useEffect(() => {
    if (!diff || diffInput === input) return;
    const timer = setTimeout(() => setDiffInput(input), DIFF_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [diff, diffInput, input]);
  // Strings for the diff only while it is shown.
  const diffTexts = useMemo(
    () => (diff ? { old: diffInput.toString(), new: output.toString() } : null),
    [diff, diffInput, output],
  );
  const toggleDiff = () => {
    setDiffInput(input);
    setDiff((d) => !d);
  };
  const focusBox = (id: string) => editorIn(document.getElementById(id))?.focus();

  return (
    <div
      data-screen="paste"
      className="grid grid-cols-1 gap-4 md:grid-cols-2"
      onDragEnter={acceptDrag}
      onDragOver={acceptDrag}
      onDrop={onDrop}
    >
      <div className="flex min-w-0 flex-col gap-2">
        <label id="paste-input-label" className="text-sm font-medium" onClick={() => focusBox("paste-input")}>
          Input (paste, or drop a file)
        </label>
        <TextEditor
          id="paste-input"
          className="min-h-[50vh] font-mono"
          placeholder="Paste code, logs, or text here..."
          labelledBy="paste-input-label"
          value={input}
          onChange={setInput}
        />
        {warning !== null && <p className="text-sm text-orange-700 dark:text-orange-500">{warning}</p>}
        <div className="flex flex-wrap items-center gap-2">
          <input
            ref={fileInput}
            type="file"
            accept={FILE_ACCEPT}
            className="hidden"
            onChange={(e: ChangeEvent<HTMLInputElement>) => load(e.target.files?.[0])}
          />
          <Button variant="secondary" onClick={() => fileInput.current?.click()}>
            Load file
          </Button>
          <Button onClick={() => void process(input.toString())} disabled={processing || inputBlank}>
            {processing ? "Processing..." : "Process"}
          </Button>
          <Button variant="ghost" onClick={clear}>
            Clear
          </Button>
          <Button variant="outline" onClick={() => setReveal((r) => !r)}>
            {reveal ? "Hide original" : "Reveal original"}
          </Button>
          <Button variant="outline" onClick={toggleDiff}>
            {diff ? "Hide diff" : "Diff view"}
          </Button>
        </div>
      </div>

      <div className="flex min-w-0 flex-col gap-2">
        <label
          id="paste-output-label"
          className="text-sm font-medium"
          onClick={diff ? undefined : () => focusBox("paste-output")}
        >
          {reveal ? "Original (revealed)" : "Output (redacted)"}
        </label>
        {diffTexts ? (
          <Suspense fallback={null}>
            <DiffView oldText={diffTexts.old} newText={diffTexts.new} splitView hideLineNumbers={false} />
          </Suspense>
        ) : (
          <TextEditor
            id="paste-output"
            className="min-h-[50vh] font-mono"
            placeholder={reveal ? "Original text" : "Processed redacted text will appear here..."}
            labelledBy="paste-output-label"
            value={reveal ? input : output}
            onChange={reveal ? setInput : setOutput}
          />
        )}
        <div className="flex flex-wrap items-center gap-2">
          <Button
            variant="outline"
            title="Copies the redacted version. Hold ⌥ to copy original."
            disabled={output.length === 0 && input.length === 0}
            onClick={onCopyClick}
          >
            Copy
          </Button>
          {copied && <span className="text-sm text-green-600 dark:text-green-400">Copied!</span>}
          <Button variant="outline" onClick={() => saveAs(output.toString())}>
            Save as…
          </Button>
          <Button variant="destructive" title="Panic scrub (Shift+Esc)" onClick={panicScrub}>
            Panic scrub
          </Button>
        </div>
        {count !== null && (
          <p className="text-sm text-muted-foreground">{`Redactions: total ${count}`}</p>
        )}
      </div>
    </div>
  );
}
