import { useEffect, useImperativeHandle, useRef, type Ref } from "react";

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
// The box keeps following the end while its bottom is within this many pixels.
const FOLLOW_SLACK_PX = 8;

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

/** What the screen does with its box: the box itself is never rendered by React. */
export interface StreamBoxHandle {
  /** Appends `text` to the box, which stays at the end if it was there. */
  append(text: string): void;
  /** Empties the box; it follows the end again. */
  clear(): void;
  /** The box's whole text. */
  text(): string;
  isEmpty(): boolean;
}

/**
 * A read-only text box for a text that only grows, up to millions of lines: it follows the end
 * while scrolled there, and lays out only the part near what is visible (see BoxText).
 */
export function StreamBox({ ref }: { ref: Ref<StreamBoxHandle> }) {
  const box = useRef<HTMLDivElement>(null);
  const boxText = useRef<BoxText | null>(null);
  const follow = useRef(true);

  useImperativeHandle(
    ref,
    () => ({
      append(text: string) {
        const el = box.current;
        if (!el) return;
        const content = (boxText.current ??= new BoxText(el));
        content.append(text);
        if (follow.current) el.scrollTop = el.scrollHeight;
        content.reveal();
        // The blocks just laid out may be taller or shorter than estimated.
        if (follow.current) el.scrollTop = el.scrollHeight;
      },
      clear() {
        if (box.current) (boxText.current ??= new BoxText(box.current)).clear();
        follow.current = true;
      },
      text: () => boxText.current?.text() ?? "",
      isEmpty: () => !box.current?.firstChild,
    }),
    [],
  );

  // A taller box (window or box resized) shows blocks that no scroll has revealed.
  useEffect(() => {
    const resized = new ResizeObserver(() => {
      const el = box.current;
      if (el && follow.current) el.scrollTop = el.scrollHeight;
      boxText.current?.reveal();
    });
    if (box.current) resized.observe(box.current);
    return () => resized.disconnect();
  }, []);

  // Like a text box: select-all takes the box's text, not the whole page.
  const onKeyDown = (e: React.KeyboardEvent<HTMLDivElement>) => {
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
    // Filled by BoxText, never by React: the text can grow to millions of lines.
    <div
      ref={box}
      role="textbox"
      aria-label="Redacted stream"
      aria-readonly="true"
      aria-multiline="true"
      tabIndex={0}
      className="relative h-[50vh] min-h-[50vh] min-w-0 flex-1 resize-y overflow-auto rounded-md border border-input bg-transparent px-3 py-2 font-mono text-xs break-words whitespace-pre-wrap shadow-xs transition-colors outline-none focus-visible:border-ring focus-visible:ring-[3px] focus-visible:ring-ring/50"
      onScroll={onScroll}
      onKeyDown={onKeyDown}
      onCopy={onCopy}
    />
  );
}
