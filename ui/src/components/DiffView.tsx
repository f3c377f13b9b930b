import { useMemo } from "react";
import ReactDiffViewer, {
  DiffMethod,
  type ReactDiffViewerProps,
  type ReactDiffViewerStylesOverride,
} from "react-diff-viewer-continued";

import { compareTexts } from "@/lib/lineAlign";
import { DARK_CLASS } from "@/lib/theme";

export interface DiffViewProps {
  oldText: string;
  newText: string;
  splitView?: boolean;
  hideLineNumbers?: boolean;
}

const DIFF_COLOURS = {
  light: { added: "#e6ffed", removed: "#ffeef0", wordAdded: "#acf2bd", wordRemoved: "#fdb8c0" },
  dark: { added: "#063a16", removed: "#3a0d0d", wordAdded: "#14532d", wordRemoved: "#7f1d1d" },
} as const;

const CONTEXT_LINES = 3;
// Width of one digit in the viewer's 12px monospace line numbers, rounded up.
const DIGIT_PX = 7.5;
const MIN_GUTTER_PX = 36;
const GUTTER_PADDING_PX = 6;

function themeVariables(theme: "light" | "dark") {
  const c = DIFF_COLOURS[theme];
  return {
    addedBackground: c.added,
    addedGutterBackground: c.added,
    removedBackground: c.removed,
    removedGutterBackground: c.removed,
    wordAddedBackground: c.wordAdded,
    wordRemovedBackground: c.wordRemoved,
  };
}

/** Viewer styles; the line-number columns are as wide as the longest number needs. */
function viewerStyles(
  gutterPx: number,
  splitView: boolean,
  hideLineNumbers: boolean,
): ReactDiffViewerStylesOverride {
  // Line-number columns come first on each side: 1 and 4 in split view, 1 and 2 inline.
  const gutterCols = splitView
    ? "& colgroup col:nth-of-type(3n+1)"
    : "& colgroup col:nth-of-type(1), & colgroup col:nth-of-type(2)";
  return {
    variables: { light: themeVariables("light"), dark: themeVariables("dark") },
    diffContainer: {
      minWidth: "unset",
      ...(hideLineNumbers ? {} : { [gutterCols]: { width: `${gutterPx}px` } }),
    },
    // Wrap at the box's width, keep white space, break words only when they do not fit.
    contentText: {
      whiteSpace: "pre-wrap",
      lineBreak: "auto",
      overflowWrap: "anywhere",
      lineHeight: "1.6em",
    },
    gutter: { minWidth: MIN_GUTTER_PX, padding: `0 ${GUTTER_PADDING_PX}px` },
  };
}

// The parts of the viewer that are replaced here. The viewer itself compares the texts with a
// general line diff whose cost grows with the text size times the number of changes, and keys
// its cache on both texts serialised; for texts of several megabytes that takes many seconds.
interface ViewerInternals {
  props: ReactDiffViewerProps;
  state: { computedDiffResult: Record<string, unknown> };
  setState(state: object, done?: () => void): void;
  getMemoisedKey: () => string;
  memoisedCompute: () => Promise<void>;
  recalculateOffsets: () => void;
}

/** The viewer, drawing its rows from our near-linear line comparison. */
class LinearDiffViewer extends ReactDiffViewer {
  constructor(props: ReactDiffViewerProps) {
    super(props);
    const self = this as unknown as ViewerInternals;
    let seen: [unknown, unknown] | null = null;
    let version = 0;
    self.getMemoisedKey = () => {
      const { oldValue, newValue } = self.props;
      if (!seen || seen[0] !== oldValue || seen[1] !== newValue) {
        seen = [oldValue, newValue];
        version++;
      }
      return `texts-${version}`;
    };
    self.memoisedCompute = async () => {
      const key = self.getMemoisedKey();
      if (self.state.computedDiffResult[key]) {
        self.setState({ isLoading: false });
        return;
      }
      const { oldValue, newValue, extraLinesSurroundingDiff } = self.props;
      const c = compareTexts(
        String(oldValue),
        String(newValue),
        extraLinesSurroundingDiff ?? CONTEXT_LINES,
      );
      self.setState(
        {
          // Only the current texts' rows are kept, and fold indexes refer to them.
          computedDiffResult: {
            [key]: { lineInformation: c.rows, lineBlocks: c.lineBlocks, blocks: c.blocks },
          },
          expandedBlocks: [],
          isLoading: false,
        },
        () => {
          if (self.props.infiniteLoading) requestAnimationFrame(() => self.recalculateOffsets());
        },
      );
    };
  }
}

const foldMessage = (lines: number) => <span>{`Expand ${lines} lines ...`}</span>;

function lineCount(text: string): number {
  let n = 1;
  for (let i = text.indexOf("\n"); i !== -1; i = text.indexOf("\n", i + 1)) n++;
  return n;
}

/**
 * Side-by-side comparison of two texts: lines aligned, changed words highlighted, runs of
 * unchanged lines more than three lines from a change folded. Only the rows in view are drawn,
 * so multi-megabyte texts stay quick. Colours follow the theme in force when it is drawn.
 */
export function DiffView({ oldText, newText, splitView = true, hideLineNumbers = false }: DiffViewProps) {
  const dark = document.documentElement.classList.contains(DARK_CLASS);
  const digits = useMemo(
    () => String(Math.max(lineCount(oldText), lineCount(newText))).length,
    [oldText, newText],
  );
  const gutterPx = Math.max(MIN_GUTTER_PX, Math.ceil(digits * DIGIT_PX) + 2 * GUTTER_PADDING_PX);
  const styles = useMemo(
    () => viewerStyles(gutterPx, splitView, hideLineNumbers),
    [gutterPx, splitView, hideLineNumbers],
  );
  return (
    <div className="overflow-hidden rounded-md border text-xs">
      <LinearDiffViewer
        oldValue={oldText}
        newValue={newText}
        splitView={splitView}
        hideLineNumbers={hideLineNumbers}
        compareMethod={DiffMethod.WORDS}
        extraLinesSurroundingDiff={CONTEXT_LINES}
        showDiffOnly
        hideSummary
        disableWorker
        useDarkTheme={dark}
        styles={styles}
        codeFoldMessageRenderer={foldMessage}
        infiniteLoading={{ pageSize: 100, containerHeight: "50vh", overscan: 40 }}
      />
    </div>
  );
}
