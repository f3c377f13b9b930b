import { history, insertNewline, redo, standardKeymap, undo } from "@codemirror/commands";
import {
  type ChangeSet,
  Compartment,
  EditorState,
  type Extension,
  Text,
  Transaction,
} from "@codemirror/state";
import { EditorView, type KeyBinding, keymap, placeholder as placeholderText } from "@codemirror/view";
import { useEffect, useLayoutEffect, useRef } from "react";

import { cn } from "@/lib/utils";

// A multi-line text box for texts of many megabytes: the editor keeps the text in a tree of
// lines and draws only the lines in view, where a textarea lays the whole text out on every
// change. The text is handed around as the editor's own immutable `Text`, so an edit costs the
// page nothing in proportion to the text's size; a string is made only where one is needed.

/** The empty text. */
export const EMPTY_TEXT = Text.empty;

/**
 * A string as an editor text, split at "\n" only: a "\r" stays in its line, so `toString()`
 * gives back the same string, CRLF and lone CR line ends included.
 */
export function textOf(value: string): Text {
  return value === "" ? Text.empty : Text.of(value.split("\n"));
}

/** Whether the text is empty or white space only; stops at the first other character. */
export function isBlank(text: Text): boolean {
  for (const iter = text.iter(); !iter.next().done; ) {
    if (!iter.lineBreak && iter.value.trim() !== "") return false;
  }
  return true;
}

// How a text came out of an edit in a box: another box showing the text it came from follows
// with the edit alone instead of taking the whole text afresh.
const madeBy = new WeakMap<Text, { from: Text; changes: ChangeSet }>();

// The page's own shortcuts (process, copy all, clear, save, scrub) are left to the window: the
// editor binds none of them, and Enter breaks a line as a textarea does, without indenting.
const KEYS: readonly KeyBinding[] = [
  ...standardKeymap.filter((b) => b.key !== "Enter"),
  { key: "Enter", run: insertNewline, shift: insertNewline },
  { key: "Mod-z", run: undo, preventDefault: true },
  { key: "Mod-y", mac: "Mod-Shift-z", run: redo, preventDefault: true },
  { linux: "Ctrl-Shift-z", run: redo, preventDefault: true },
];

// Sizes, font and colours come from the box around the editor, as a textarea's do.
const LOOK = EditorView.theme({
  "&": { height: "100%", color: "inherit", backgroundColor: "transparent" },
  "&.cm-focused": { outline: "none" },
  ".cm-scroller": { fontFamily: "inherit", lineHeight: "inherit", overflowX: "hidden" },
  ".cm-content": { padding: "0.5rem 0.75rem", caretColor: "currentColor" },
  ".cm-line": { padding: "0" },
  ".cm-placeholder": { color: "var(--muted-foreground)" },
});

// Select All from a menu (the Edit menu, the context menu) selects what the page has drawn, which
// for a long text is only the lines in view: the selection is widened to the whole text, so
// Copy then takes all of it, as in a textarea. The browser announces it with a selectstart on
// the editable element itself (a drag starts on a line inside it); the editor reads the new
// selection a moment later.
const selectingAll = new WeakSet<EditorView>();
const SELECT_ALL: Extension = [
  EditorView.domEventHandlers({
    selectstart(event, view) {
      if (event.target !== view.contentDOM) return false;
      selectingAll.add(view);
      setTimeout(() => selectingAll.delete(view), 250);
      return false;
    },
  }),
  EditorView.updateListener.of(({ view, state, selectionSet }) => {
    if (!selectionSet || !selectingAll.delete(view)) return;
    const { from, to } = state.selection.main;
    if (from > view.viewport.from || to < view.viewport.to || to - from === state.doc.length) return;
    // Not from inside the update that read it.
    void Promise.resolve().then(() =>
      view.dispatch({ selection: { anchor: 0, head: view.state.doc.length }, userEvent: "select" }),
    );
  }),
];

export interface TextEditorProps {
  /** The text shown; a text the box itself produced is not set again. */
  value: Text;
  /** Every edit made in the box, with the new text. */
  onChange: (value: Text) => void;
  placeholder: string;
  /** The element whose text names the box. */
  labelledBy: string;
  id?: string;
  className?: string;
}

/**
 * Multi-line text box in the look of the shared textarea, for long texts: white space kept,
 * lines wrapped, undo, the ordinary selection and clipboard, no spell checking.
 */
export function TextEditor({ value, onChange, placeholder, labelledBy, id, className }: TextEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  // The text the editor shows, as last handed in or handed out.
  const shown = useRef(value);
  const changed = useRef(onChange);
  const hint = useRef(new Compartment());
  const label = useRef(new Compartment());

  useLayoutEffect(() => {
    changed.current = onChange;
  }, [onChange]);

  useLayoutEffect(() => {
    const extensions: Extension[] = [
      EditorState.lineSeparator.of("\n"),
      EditorView.lineWrapping,
      history(),
      keymap.of(KEYS),
      LOOK,
      EditorView.contentAttributes.of({ spellcheck: "false", autocorrect: "off", autocapitalize: "off" }),
      SELECT_ALL,
      hint.current.of(placeholderText(placeholder)),
      label.current.of(EditorView.contentAttributes.of({ "aria-labelledby": labelledBy })),
      EditorView.updateListener.of((update) => {
        if (!update.docChanged || update.transactions.every((t) => t.annotation(Transaction.remote)))
          return;
        const doc = update.state.doc;
        madeBy.set(doc, { from: update.startState.doc, changes: update.changes });
        shown.current = doc;
        changed.current(doc);
      }),
    ];
    const v = new EditorView({
      parent: host.current!,
      state: EditorState.create({ doc: shown.current, extensions }),
    });
    view.current = v;
    return () => {
      v.destroy();
      view.current = null;
    };
    // The editor is made once; later props reach it through the effects below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useLayoutEffect(() => {
    const v = view.current;
    if (!v || value === shown.current) return;
    const edit = madeBy.get(value);
    const changes =
      edit && edit.from === shown.current && edit.changes.length === v.state.doc.length
        ? edit.changes
        : { from: 0, to: v.state.doc.length, insert: value };
    shown.current = value;
    // Text set from outside is not an edit of this box's: it neither reports back nor undoes.
    v.dispatch({
      changes,
      annotations: [Transaction.remote.of(true), Transaction.addToHistory.of(false)],
    });
  }, [value]);

  useEffect(() => {
    view.current?.dispatch({ effects: hint.current.reconfigure(placeholderText(placeholder)) });
  }, [placeholder]);

  useEffect(() => {
    view.current?.dispatch({
      effects: label.current.reconfigure(EditorView.contentAttributes.of({ "aria-labelledby": labelledBy })),
    });
  }, [labelledBy]);

  // The editor sits in a layer of the box's size: the box keeps the height it is given (half
  // the window, or what the user drags it to) whatever the length of the text.
  return (
    <div
      id={id}
      data-slot="textarea"
      className={cn(
        "relative flex min-h-16 w-full resize-y overflow-hidden rounded-md border border-input bg-transparent text-base shadow-xs transition-colors outline-none focus-within:border-ring focus-within:ring-[3px] focus-within:ring-ring/50 md:text-sm",
        className,
      )}
      onMouseDown={(e) => {
        // A press on the box's padding puts the caret in the text, as in a textarea.
        if (e.target === e.currentTarget || e.target === host.current) {
          e.preventDefault();
          view.current?.focus();
        }
      }}
    >
      <div ref={host} className="absolute inset-0" />
    </div>
  );
}

/** The editor inside a box made by TextEditor, for tests and the page's own focus moves. */
export function editorIn(box: Element | null): EditorView | null {
  const editor = box?.querySelector(".cm-editor");
  return editor instanceof HTMLElement ? EditorView.findFromDOM(editor) : null;
}
