// Line-level comparison of two texts in near-linear time, laid out as the rows of a
// side-by-side table with runs of unchanged lines marked for folding.
//
// Redaction replaces text in place, so the two texts mostly agree line for line. Equal lines
// are taken in one pass; at a mismatch the nearest point where the texts agree again is looked
// for close by, then through an index of the new text's lines, at most `window` lines ahead on
// either side.
// A general minimal diff would cost time proportional to the text times the number of changes,
// which is far too slow for texts of many megabytes with hundreds of changes.

/** Row side kinds, numbered as the diff table renderer numbers them. */
export const LineKind = { unchanged: 0, added: 1, removed: 2 } as const;

/** One side of a row. A side without a line number is an empty cell. */
export interface RowSide {
  lineNumber?: number;
  type?: number;
  value?: string;
  /** Both sides of a changed pair carry their raw text, compared word by word when drawn. */
  rawValue?: string;
}

export interface Row {
  left: RowSide;
  right: RowSide;
}

/** A run of unchanged rows far enough from every change to be folded. */
export interface FoldBlock {
  index: number;
  startLine: number;
  endLine: number;
  lines: number;
}

export interface Comparison {
  rows: Row[];
  /** Indexes of the rows that show a change. */
  changed: number[];
  /** For each row in a fold block, the block's index. */
  lineBlocks: Array<number | undefined>;
  blocks: FoldBlock[];
}

/** An aligned stretch: `aLen` old lines from `aStart` against `bLen` new lines from `bStart`. */
export interface Stretch {
  equal: boolean;
  aStart: number;
  aLen: number;
  bStart: number;
  bLen: number;
}

/** Lines of a text; a final line break does not start another line. */
export function splitLines(text: string): string[] {
  if (text === "") return [];
  return (text.endsWith("\n") ? text.slice(0, -1) : text).split("\n");
}

// How far around a mismatch to look directly before consulting the index of the new text.
const NEAR = 8;

function lowerBound(sorted: number[], min: number): number {
  let lo = 0;
  let hi = sorted.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (sorted[mid] < min) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/**
 * Aligns the lines of `a` with those of `b`. Every line of both appears in exactly one
 * stretch, in order; equal stretches pair identical lines.
 */
export function alignLines(a: readonly string[], b: readonly string[], window = 256): Stretch[] {
  const out: Stretch[] = [];
  let where: Map<string, number[]> | null = null;
  const positions = () => {
    if (!where) {
      where = new Map();
      for (let k = 0; k < b.length; k++) {
        const list = where.get(b[k]);
        if (list) list.push(k);
        else where.set(b[k], [k]);
      }
    }
    return where;
  };
  const push = (equal: boolean, aStart: number, aLen: number, bStart: number, bLen: number) => {
    const last = out[out.length - 1];
    if (last && last.equal === equal && last.aStart + last.aLen === aStart && last.bStart + last.bLen === bStart) {
      last.aLen += aLen;
      last.bLen += bLen;
    } else if (aLen > 0 || bLen > 0) {
      out.push({ equal, aStart, aLen, bStart, bLen });
    }
  };

  let i = 0;
  let j = 0;
  while (i < a.length && j < b.length) {
    const start = i;
    while (i < a.length && j < b.length && a[i] === b[j]) {
      i++;
      j++;
    }
    push(true, start, i - start, j - (i - start), i - start);
    if (i >= a.length || j >= b.length) break;

    // The nearest pair (i + p, j + q) of equal lines, by p + q: first by looking around, which
    // finds the usual in-place change without indexing the new text, then through the index.
    let best = Infinity;
    let bestP = 0;
    let bestQ = 0;
    for (let d = 1; d <= Math.min(NEAR, window) && best === Infinity; d++) {
      for (let p = 0; p <= d; p++) {
        if (i + p < a.length && j + d - p < b.length && a[i + p] === b[j + d - p]) {
          best = d;
          bestP = p;
          bestQ = d - p;
          break;
        }
      }
    }
    if (best === Infinity) {
      const index = positions();
      for (let p = 0; p <= window && i + p < a.length && p < best; p++) {
        const list = index.get(a[i + p]);
        if (!list) continue;
        const k = lowerBound(list, j);
        if (k === list.length) continue;
        const q = list[k] - j;
        if (q <= window && p + q < best) {
          best = p + q;
          bestP = p;
          bestQ = q;
        }
      }
    }
    if (best === Infinity) {
      // Nothing agrees nearby: take a window of each side as changed and go on from there.
      bestP = Math.min(window, a.length - i);
      bestQ = Math.min(window, b.length - j);
    }
    push(false, i, bestP, j, bestQ);
    i += bestP;
    j += bestQ;
  }
  push(false, i, a.length - i, j, b.length - j);
  return out;
}

/**
 * Compares two texts line by line and lays the result out as table rows. Within a changed
 * stretch the old and new lines are paired in order; lines left over on one side face an
 * empty cell. Pairs longer than `maxWordDiffLength` are not compared word by word.
 */
export function compareTexts(
  oldText: string,
  newText: string,
  context = 3,
  maxWordDiffLength = 500,
): Comparison {
  const a = splitLines(oldText);
  const b = splitLines(newText);
  const rows: Row[] = [];
  const changed: number[] = [];
  let left = 0;
  let right = 0;

  for (const s of alignLines(a, b)) {
    if (s.equal) {
      for (let k = 0; k < s.aLen; k++) {
        const value = a[s.aStart + k];
        rows.push({
          left: { lineNumber: ++left, type: LineKind.unchanged, value },
          right: { lineNumber: ++right, type: LineKind.unchanged, value },
        });
      }
      continue;
    }
    for (let k = 0; k < Math.max(s.aLen, s.bLen); k++) {
      const oldLine = k < s.aLen ? a[s.aStart + k] : undefined;
      const newLine = k < s.bLen ? b[s.bStart + k] : undefined;
      const row: Row = { left: {}, right: {} };
      if (oldLine !== undefined) {
        row.left = { lineNumber: ++left, type: LineKind.removed, value: oldLine || " " };
      }
      if (newLine !== undefined) {
        row.right = { lineNumber: ++right, type: LineKind.added, value: newLine };
      }
      if (oldLine !== undefined && newLine !== undefined) {
        if (row.left.value === newLine) {
          row.left.type = row.right.type = LineKind.unchanged;
          rows.push(row);
          continue;
        }
        if (oldLine.length <= maxWordDiffLength && newLine.length <= maxWordDiffLength) {
          row.left.value = row.left.rawValue = oldLine;
          row.right.rawValue = newLine;
        }
      }
      changed.push(rows.length);
      rows.push(row);
    }
  }

  // Rows more than `context` rows away from every change fold into blocks.
  const near = new Uint8Array(rows.length);
  for (const c of changed) {
    for (let r = Math.max(0, c - context); r <= Math.min(rows.length - 1, c + context); r++) near[r] = 1;
  }
  const lineBlocks: Array<number | undefined> = new Array(rows.length);
  const blocks: FoldBlock[] = [];
  let current: FoldBlock | undefined;
  for (let r = 0; r < rows.length; r++) {
    if (near[r]) {
      current = undefined;
      continue;
    }
    if (!current) {
      current = { index: blocks.length, startLine: r, endLine: r, lines: 0 };
      blocks.push(current);
    }
    current.endLine = r;
    current.lines++;
    lineBlocks[r] = current.index;
  }
  return { rows, changed, lineBlocks, blocks };
}
