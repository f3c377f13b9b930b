import { useCallback, useEffect, useRef, useState } from "react";
import { toast } from "sonner";

import { Button } from "@/components/ui/button";
import { invoke, listen, type UnlistenFn } from "@/lib/bridge";
import { downloadText } from "@/lib/download";

/** Payload of "stream:line": one redacted line of the tail `id`, line feed included. */
export interface StreamLinePayload {
  id: string;
  line?: string;
}

/** Payload of "stream:ended": the tail `id` has left its loop. */
export interface StreamEndedPayload {
  id: string;
}

/** The export holds at most this many UTF-16 code units, taken from the end of the text. */
export const EXPORT_LIMIT = 524_288;
export const EXPORT_NAME = "stream-redacted.txt";

// The box holds the text in blocks of about this many lines, and the blocks in groups of this
// many. The web view lays out only the blocks near the visible part: a block out of view is
// folded (its text not rendered, the block sized by an estimate or its last real height).
// Laying out text is the costly part of showing a fast stream (about 55 µs a line on the test
// machine, against under 2 µs for a folded line), and laid-out text holds far more memory than
// the text itself; a text box given the whole text again would be laid out whole on every
// update, which takes seconds once it holds some ten thousand lines. Groups spare the layout
// of the box a walk over every block.
const BLOCK_LINES = 50;
const GROUP_BLOCKS = 64;
// A line longer than this many characters goes on in the next block, cut at the end of a row
// where the row's width is known: laying out one block of a line that never ends (a device
// such as /dev/zero has no line feeds) would cost more with every piece appended to it.
const LONG_LINE = 16_384;
// Arrived lines go into the box at the next animation frame, or after this long when the web
// view draws no frame (a loaded machine can hold its frames back for seconds): the box is then
// up to date whenever the next frame comes.
const FRAME_FALLBACK_MS = 100;
// The box keeps following the end while its bottom is within this many pixels.
const FOLLOW_SLACK_PX = 8;

function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

function releaseAll(id: string | undefined, handles: UnlistenFn[]) {
  // Each handle drops its page-side handler at once, before the native side answers.
  for (const unlisten of handles) unlisten().catch(() => {});
  if (id !== undefined) invoke("stop_tail", { id }).catch(() => {});
}

// Through the attribute: a style object per block would cost kilobytes of memory each.
function setHeight(el: HTMLElement, px: number) {
  el.setAttribute("style", `height:${px}px`);
}

interface Block {
  // Sized by the estimate while folded; its geometry is what the box reads.
  el: HTMLDivElement;
  // Holds the text; not rendered while folded.
  body: HTMLDivElement;
  node: Text;
  lines: number;
  // Estimated rows of the block when laid out; kept up to date while it is folded.
  rows: number;
  folded: boolean;
}

/**
 * The box's content: the text, only ever appended to, in blocks of lines. A block is closed
 * only after a line feed, so a line that arrives in parts stays on one row. The blocks' text
 * nodes hold the text itself: reading it back gives exactly what was appended.
 */
class BoxText {
  private blocks: Block[] = [];
  private unfolded = new Set<Block>();
  // Length of the last line (within its block) while it has no line feed yet.
  private partial = 0;
  // The last block ends inside a long line: the line goes on in a new block.
  private splitLine = false;
  private charWidth = 0;
  private rowHeight = 16;

  constructor(private readonly el: HTMLElement) {}

  clear() {
    this.el.replaceChildren();
    this.blocks = [];
    this.unfolded.clear();
    this.partial = 0;
    this.splitLine = false;
  }

  text(): string {
    return this.el.textContent ?? "";
  }

  append(text: string) {
    if (!text) return;
    const perRow = this.charsPerRow();
    let rest = text;
    while (rest) {
      let block = this.blocks.at(-1);
      if (!block || this.splitLine || (block.lines >= BLOCK_LINES && this.partial === 0)) {
        // The rest of a long line starts a row of its own in the new block.
        if (this.splitLine) this.partial = 0;
        this.splitLine = false;
        block = this.newBlock();
      }
      // Up to the line feed that fills the block (or ends the line that overfills it), or all.
      let cut = -1;
      for (let n = Math.max(1, BLOCK_LINES - block.lines); n > 0; n--) {
        cut = rest.indexOf("\n", cut + 1);
        if (cut === -1) break;
      }
      let piece = cut === -1 || cut === rest.length - 1 ? rest : rest.slice(0, cut + 1);
      const end = this.longLineEnd(piece, perRow);
      if (end !== -1) {
        this.splitLine = true;
        piece = piece.slice(0, end);
        if (!piece) continue;
      }
      rest = rest.slice(piece.length);
      block.node.appendData(piece);
      this.count(block, piece, perRow);
      if (block.folded) setHeight(block.el, block.rows * this.rowHeight);
    }
  }

  /**
   * Lays out the blocks near the visible part of the box and folds the others again, so only
   * a few blocks hold layout (and its memory) however long the text grows.
   */
  reveal() {
    const { blocks, el } = this;
    if (!blocks.length) return;
    const top = el.scrollTop - el.clientHeight / 2;
    const bottom = el.scrollTop + 1.5 * el.clientHeight;
    // Every position is read before anything changes, so the web view lays the box out once,
    // after this call.
    let lo = 0;
    let hi = blocks.length - 1;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      const b = blocks[mid].el;
      if (b.offsetTop + b.offsetHeight <= top) lo = mid + 1;
      else hi = mid;
    }
    const near = new Set<Block>();
    for (let i = lo; i < blocks.length && blocks[i].el.offsetTop <= bottom; i++) near.add(blocks[i]);
    const away: [Block, number][] = [];
    for (const b of this.unfolded) if (!near.has(b)) away.push([b, b.el.offsetHeight]);

    for (const [b, height] of away) {
      // Folded at its real height, so the box keeps its size and scroll position.
      b.folded = true;
      b.rows = Math.round(height / this.rowHeight);
      setHeight(b.el, height);
      b.body.hidden = true;
      this.unfolded.delete(b);
    }
    for (const b of near) {
      if (!b.folded) continue;
      b.folded = false;
      b.el.removeAttribute("style");
      b.body.hidden = false;
      this.unfolded.add(b);
    }
  }

  /** Where `piece` must end because a line in it grows beyond LONG_LINE; -1 when nowhere. */
  private longLineEnd(piece: string, perRow: number): number {
    const limit = Number.isFinite(perRow) && perRow < LONG_LINE ? LONG_LINE - (LONG_LINE % perRow) : LONG_LINE;
    let line = this.partial;
    for (let from = 0; ; ) {
      const lf = piece.indexOf("\n", from);
      const lineEnd = lf === -1 ? piece.length : lf;
      if (line + lineEnd - from > limit) {
        let end = from + limit - line;
        // A character outside the basic plane stays whole.
        const unit = piece.charCodeAt(end - 1);
        if (end > from && unit >= 0xd800 && unit < 0xdc00) end -= 1;
        return end;
      }
      if (lf === -1) return -1;
      line = 0;
      from = lf + 1;
    }
  }

  private newBlock(): Block {
    if (this.blocks.length % GROUP_BLOCKS === 0) this.el.appendChild(document.createElement("div"));
    const el = document.createElement("div");
    const body = document.createElement("div");
    const node = document.createTextNode("");
    body.hidden = true;
    body.appendChild(node);
    el.appendChild(body);
    this.el.lastElementChild!.appendChild(el);
    const block = { el, body, node, lines: 0, rows: 0, folded: true };
    this.blocks.push(block);
    return block;
  }

  /** Counts the lines of `piece` into `block`, with the rows they take at `perRow` characters. */
  private count(block: Block, piece: string, perRow: number) {
    const rows = (len: number) => Math.max(1, Math.ceil(len / perRow));
    let from = 0;
    for (let lf = piece.indexOf("\n"); lf !== -1; lf = piece.indexOf("\n", from)) {
      const len = this.partial + lf - from;
      // The line's start was counted as a row of its own when it arrived.
      block.rows += rows(len) - (this.partial > 0 ? rows(this.partial) : 0);
      block.lines += 1;
      this.partial = 0;
      from = lf + 1;
    }
    if (from < piece.length) {
      const before = this.partial;
      this.partial += piece.length - from;
      block.rows += rows(this.partial) - (before > 0 ? rows(before) : 0);
    }
  }

  /** Characters of the monospaced font that fit in a row of the box (Infinity when unknown). */
  private charsPerRow(): number {
    if (!this.charWidth) {
      const probe = document.createElement("span");
      probe.textContent = "0".repeat(64);
      this.el.appendChild(probe);
      this.charWidth = probe.getBoundingClientRect().width / 64;
      this.rowHeight = parseFloat(getComputedStyle(this.el).lineHeight) || this.rowHeight;
      probe.remove();
    }
    const style = getComputedStyle(this.el);
    const width =
      this.el.clientWidth - parseFloat(style.paddingLeft || "0") - parseFloat(style.paddingRight || "0");
    return this.charWidth > 0 && width > 0 ? Math.max(1, Math.floor(width / this.charWidth)) : Infinity;
  }
}

/** The Streams screen (route "/streams"): follows a log file and shows its redacted lines. */
export function StreamsPanel() {
  const [path, setPath] = useState("");
  const [running, setRunning] = useState(false);
  const [paused, setPaused] = useState(false);
  // What the screen shows; it catches up with the arriving lines once per animation frame.
  const [lines, setLines] = useState(0);
  const [hasText, setHasText] = useState(false);

  // Lines that arrived since the last frame, and the count including them.
  const pending = useRef<string[]>([]);
  const liveLines = useRef(0);
  // Read by the event handlers, which see every event as it arrives.
  const pausedRef = useRef(false);
  const runningRef = useRef(false);
  const tailId = useRef<string | undefined>(undefined);
  const handles = useRef<UnlistenFn[]>([]);
  const starting = useRef(false);
  const disposed = useRef(false);

  const box = useRef<HTMLDivElement>(null);
  const boxText = useRef<BoxText | null>(null);
  const follow = useRef(true);
  const frame = useRef(0);
  const fallback = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const setRunningBoth = useCallback((on: boolean) => {
    runningRef.current = on;
    setRunning(on);
  }, []);

  /** Moves the arrived lines into the box. */
  const update = useCallback(() => {
    if (frame.current) cancelAnimationFrame(frame.current);
    frame.current = 0;
    clearTimeout(fallback.current);
    fallback.current = undefined;
    const el = box.current;
    if (disposed.current || !el) return;
    const text = (boxText.current ??= new BoxText(el));
    text.append(pending.current.join(""));
    pending.current = [];
    setLines(liveLines.current);
    setHasText(el.firstChild !== null);
    if (follow.current) el.scrollTop = el.scrollHeight;
    text.reveal();
    // The blocks just laid out may be taller or shorter than estimated.
    if (follow.current) el.scrollTop = el.scrollHeight;
  }, []);

  const scheduleUpdate = useCallback(() => {
    if (frame.current || disposed.current) return;
    frame.current = requestAnimationFrame(update);
    fallback.current = setTimeout(update, FRAME_FALLBACK_MS);
  }, [update]);

  /** The whole text: what the box shows and what is about to be shown. */
  const wholeText = () => (boxText.current?.text() ?? "") + pending.current.join("");

  const append = (text: string) => {
    pending.current.push(text);
    update();
  };

  const reset = () => {
    pending.current = [];
    liveLines.current = 0;
    if (box.current) (boxText.current ??= new BoxText(box.current)).clear();
    follow.current = true;
    update();
  };

  const onLine = useCallback(
    (payload: StreamLinePayload) => {
      if (disposed.current || pausedRef.current) return;
      if (tailId.current === undefined || payload?.id !== tailId.current) return;
      pending.current.push(String(payload.line ?? ""));
      liveLines.current += 1;
      scheduleUpdate();
    },
    [scheduleUpdate],
  );

  const onEnded = useCallback(
    (payload: StreamEndedPayload) => {
      if (disposed.current) return;
      if (tailId.current !== undefined && payload?.id === tailId.current) setRunningBoth(false);
    },
    [setRunningBoth],
  );

  const start = async () => {
    if (runningRef.current || starting.current) return;
    reset();
    const trimmed = path.trim();
    if (!trimmed) return;
    // Subscriptions left by a tail that ended by itself: replaced now, so no line is shown twice.
    const previous = handles.current;
    handles.current = [];
    for (const unlisten of previous) unlisten().catch(() => {});

    starting.current = true;
    let id: string | undefined;
    const made: UnlistenFn[] = [];
    try {
      id = await invoke("start_tail", { path: trimmed });
      tailId.current = id;
      if (disposed.current) return releaseAll(id, made);
      made.push(await listen<StreamLinePayload>("stream:line", onLine));
      if (disposed.current) return releaseAll(id, made);
      made.push(await listen<StreamEndedPayload>("stream:ended", onEnded));
      if (disposed.current) return releaseAll(id, made);
      handles.current = made;
      setRunningBoth(true);
    } catch (e) {
      // A tail or subscription made before the failure would run on unseen: undo it.
      if (id !== undefined) {
        tailId.current = undefined;
        releaseAll(id, made);
      }
      if (disposed.current) return;
      append(`Failed to start tail: ${errorText(e)}\n`);
      setRunningBoth(false);
    } finally {
      starting.current = false;
    }
  };

  const stop = async () => {
    try {
      if (tailId.current !== undefined) await invoke("stop_tail", { id: tailId.current });
      for (const unlisten of handles.current) {
        try {
          await unlisten();
        } catch {
          // One failed unsubscribe does not keep the others.
        }
      }
      handles.current = [];
      tailId.current = undefined;
    } catch {
      // The tail could not be stopped: its subscriptions stay, and the screen stops all the same.
    }
    if (!disposed.current) setRunningBoth(false);
  };

  const togglePause = () => {
    pausedRef.current = !pausedRef.current;
    setPaused(pausedRef.current);
  };

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(wholeText());
      toast.success("Copied to clipboard");
    } catch {
      toast.error("Copy failed");
    }
  };

  const exportTail = () => {
    downloadText(EXPORT_NAME, wholeText().slice(-EXPORT_LIMIT));
  };

  // Leaving the screen ends its tail: no native worker goes on without a screen showing it.
  useEffect(() => {
    disposed.current = false;
    // A taller box (window or box resized) shows blocks that no scroll has revealed.
    const resized = new ResizeObserver(() => {
      const el = box.current;
      if (el && follow.current) el.scrollTop = el.scrollHeight;
      boxText.current?.reveal();
    });
    if (box.current) resized.observe(box.current);
    return () => {
      resized.disconnect();
      disposed.current = true;
      if (frame.current) cancelAnimationFrame(frame.current);
      clearTimeout(fallback.current);
      const id = tailId.current;
      const made = handles.current;
      tailId.current = undefined;
      handles.current = [];
      releaseAll(id, made);
    };
  }, []);

  // Like a text box: select-all takes the box's text, not the whole page.
  const onBoxKeyDown = (e: React.KeyboardEvent<HTMLDivElement>) => {
    if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === "a") {
      e.preventDefault();
      window.getSelection()?.selectAllChildren(e.currentTarget);
    }
  };

  const onScroll = () => {
    const el = box.current;
    if (!el) return;
    follow.current = el.scrollTop + el.clientHeight >= el.scrollHeight - FOLLOW_SLACK_PX;
    boxText.current?.reveal();
  };

  // Folded blocks are left out of the web view's own copy of a selection; the copied text comes
  // from the text nodes instead, which hold every character.
  const onCopy = (e: React.ClipboardEvent<HTMLDivElement>) => {
    const selection = window.getSelection();
    if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return;
    const range = selection.getRangeAt(0);
    if (!e.currentTarget.contains(range.commonAncestorContainer)) return;
    e.clipboardData.setData("text/plain", range.toString());
    e.preventDefault();
  };

  return (
    <div data-screen="streams" className="flex flex-col gap-4">
      <div className="flex items-center gap-2">
        <span className="text-sm">Mode:</span>
        <Button variant="secondary" size="sm" disabled>
          File (tail)
        </Button>
        <span className="ml-auto text-sm text-muted-foreground">
          {`Lines: ${lines} \u2022 Redactions: 0`}
        </span>
      </div>

      <div className="flex flex-wrap items-center gap-2">
        <input
          type="text"
          aria-label="File path"
          className="h-9 min-w-0 flex-1 rounded-md border border-input bg-background px-3 text-sm outline-none placeholder:text-muted-foreground focus-visible:border-ring focus-visible:ring-[3px] focus-visible:ring-ring/50"
          placeholder="Enter file path to tail (e.g., /var/log/system.log)"
          value={path}
          onChange={(e) => setPath(e.target.value)}
          spellCheck={false}
          autoComplete="off"
        />
        {running ? (
          <>
            <Button variant="secondary" onClick={togglePause}>
              {paused ? "Resume" : "Pause"}
            </Button>
            <Button variant="outline" onClick={() => void stop()}>
              Stop
            </Button>
          </>
        ) : (
          <Button onClick={() => void start()} disabled={path.trim() === ""}>
            Start
          </Button>
        )}
        <Button variant="outline" onClick={() => void copy()} disabled={!hasText}>
          Copy
        </Button>
        <Button variant="outline" onClick={exportTail}>
          Export last 0.5 MB
        </Button>
      </div>

      <div className="flex gap-4">
        {/* Filled by BoxText, never by React: the text can grow to millions of lines. */}
        <div
          ref={box}
          role="textbox"
          aria-label="Redacted stream"
          aria-readonly="true"
          aria-multiline="true"
          tabIndex={0}
          className="relative h-[50vh] min-h-[50vh] min-w-0 flex-1 resize-y overflow-auto rounded-md border border-input bg-transparent px-3 py-2 font-mono text-xs break-words whitespace-pre-wrap shadow-xs transition-colors outline-none focus-visible:border-ring focus-visible:ring-[3px] focus-visible:ring-ring/50"
          onScroll={onScroll}
          onKeyDown={onBoxKeyDown}
          onCopy={onCopy}
        />
        <aside className="w-64 shrink-0 rounded-md border p-4">
          <h2 className="mb-2 font-semibold">Notes</h2>
          <div className="space-y-2 text-sm text-muted-foreground">
            <p className="font-bold">Experimental Feature</p>
            <p>
              On Unix like systems (MacOS/Linux) you can tail and redact the stream of a log file
              directly by entering it&apos;s absolute path.
            </p>
            <p>
              This feature is actively being developed for other Operating Systems and will be
              released soon.
            </p>
          </div>
        </aside>
      </div>
    </div>
  );
}
