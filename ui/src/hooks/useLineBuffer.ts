import { useCallback, useEffect, useRef, useState, type RefObject } from "react";

import type { StreamBoxHandle } from "@/components/StreamBox";

// Arrived lines go into the box at the next animation frame, or after this long when the web
// view draws no frame (a loaded machine can hold its frames back for seconds): the box is then
// up to date whenever the next frame comes.
const FRAME_FALLBACK_MS = 100;
/**
 * Lines on their way into `box`: they are held until the next frame and go in together, so a
 * fast stream costs one update of the box a frame. `lines` and `hasText` are what the box shows.
 */
export function useLineBuffer(box: RefObject<StreamBoxHandle | null>) {
  // What the screen shows; it catches up with the arriving lines once per animation frame.
  const [lines, setLines] = useState(0);
  const [hasText, setHasText] = useState(false);
  // Lines that arrived since the last frame, and the count including them.
  const pending = useRef<string[]>([]);
  const liveLines = useRef(0);
  const frame = useRef(0);
  const fallback = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const disposed = useRef(false);

  /** Moves the arrived lines into the box. */
  const update = useCallback(() => {
    if (frame.current) cancelAnimationFrame(frame.current);
    frame.current = 0;
    clearTimeout(fallback.current);
    fallback.current = undefined;
    const target = box.current;
    if (disposed.current || !target) return;
    target.append(pending.current.join(""));
    pending.current = [];
    setLines(liveLines.current);
    setHasText(!target.isEmpty());
  }, [box]);

  /** One line of the stream, line feed included: shown at the next frame. */
  const push = useCallback(
    (line: string) => {
      pending.current.push(line);
      liveLines.current += 1;
      if (frame.current || disposed.current) return;
      frame.current = requestAnimationFrame(update);
      fallback.current = setTimeout(update, FRAME_FALLBACK_MS);
    },
    [update],
  );

  /** Text that is not a line of the stream (a failure): shown at once, not counted. */
  const append = useCallback(
    (text: string) => {
      pending.current.push(text);
      update();
    },
    [update],
  );

  const reset = useCallback(() => {
    pending.current = [];
    liveLines.current = 0;
    box.current?.clear();
    update();
  }, [box, update]);

  /** The whole text: what the box shows and what is about to be shown. */
  const wholeText = useCallback(
    () => (box.current?.text() ?? "") + pending.current.join(""),
    [box],
  );

  useEffect(() => {
    disposed.current = false;
    return () => {
      disposed.current = true;
      if (frame.current) cancelAnimationFrame(frame.current);
      clearTimeout(fallback.current);
    };
  }, []);

  return { lines, hasText, push, append, reset, wholeText };
}
