import { useCallback, useEffect, useRef, useState } from "react";

import { invoke, listen, type UnlistenFn } from "@/lib/bridge";

/** Payload of "stream:line": one redacted line of the tail `id`, line feed included. */
export interface StreamLinePayload {
  id: string;
  line?: string;
}

/** Payload of "stream:ended": the tail `id` has left its loop. */
export interface StreamEndedPayload {
  id: string;
}

/** Where a tail's output goes. Each function keeps its identity from render to render. */
export interface TailSink {
  /** One redacted line, line feed included. */
  line(text: string): void;
  /** Why the tail could not start, as a line of its own. */
  failure(text: string): void;
  /** A new tail starts: what the last one showed goes. */
  reset(): void;
}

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

/**
 * One native tail of a file at a time: started, paused (lines that arrive meanwhile are
 * dropped), stopped. Leaving the screen ends it: no native worker goes on without a screen
 * showing it.
 */
export function useTail({ line, failure, reset }: TailSink) {
  const [running, setRunning] = useState(false);
  const [paused, setPaused] = useState(false);
  // Read by the event handlers, which see every event as it arrives.
  const pausedRef = useRef(false);
  const runningRef = useRef(false);
  const tailId = useRef<string | undefined>(undefined);
  const handles = useRef<UnlistenFn[]>([]);
  const starting = useRef(false);
  const disposed = useRef(false);

  const setRunningBoth = useCallback((on: boolean) => {
    runningRef.current = on;
    setRunning(on);
  }, []);

  const onLine = useCallback(
    (payload: StreamLinePayload) => {
      if (disposed.current || pausedRef.current) return;
      if (tailId.current === undefined || payload?.id !== tailId.current) return;
      line(String(payload.line ?? ""));
    },
    [line],
  );

  const onEnded = useCallback(
    (payload: StreamEndedPayload) => {
      if (disposed.current) return;
      if (tailId.current !== undefined && payload?.id === tailId.current) setRunningBoth(false);
    },
    [setRunningBoth],
  );

  const start = async (path: string) => {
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
      failure(`Failed to start tail: ${errorText(e)}\n`);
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

  useEffect(() => {
    disposed.current = false;
    return () => {
      disposed.current = true;
      const id = tailId.current;
      const made = handles.current;
      tailId.current = undefined;
      handles.current = [];
      releaseAll(id, made);
    };
  }, []);

  return { running, paused, start, stop, togglePause };
}
