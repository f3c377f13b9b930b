import { vi } from "vitest";

import type { CommandAnswer, CommandArgs, CommandName } from "@/lib/commands";

/** A stand-in for one native command: its answer, or a throw or rejection for its error. */
export type Responder<C extends CommandName> = (
  args: CommandArgs<C>,
) => CommandAnswer<C> | Promise<CommandAnswer<C>>;

export type Responders = { [C in CommandName]?: Responder<C> };

/** One command as the page sent it. */
export type SentCall = { [C in CommandName]: { cmd: C; args: CommandArgs<C> } }[CommandName];

/**
 * An answer the native side never sends, typed as the command's answer so a test can check
 * that the page copes with it.
 */
export function malformed<C extends CommandName>(answer: unknown): CommandAnswer<C> {
  return answer as CommandAnswer<C>;
}

/**
 * Installs a stand-in for the native message handler. Each command is answered
 * by its responder (a thrown value or rejected promise becomes the native
 * rejection); commands without one reject like an unknown command.
 */
export function installNativeBridge(responders: Responders = {}) {
  const postMessage = vi.fn(async (raw: string) => {
    const { cmd, args } = JSON.parse(raw) as SentCall;
    // Each responder is keyed by its own command, so it takes that command's arguments.
    const respond = responders[cmd] as ((args: SentCall["args"]) => unknown) | undefined;
    if (!respond) throw new Error(`command ${cmd} not found`);
    // Like the native side: the answer as JSON text.
    return JSON.stringify((await respond(args)) ?? null);
  });
  window.webkit = { messageHandlers: { hushgrain: { postMessage } } };
  const calls = () => postMessage.mock.calls.map(([raw]) => JSON.parse(raw) as SentCall);
  return { postMessage, calls };
}

export interface FakeMediaQuery {
  matches: boolean;
  set(matches: boolean): void;
}

/**
 * A controllable "(prefers-color-scheme: dark)" query; `legacy` leaves out
 * addEventListener as older web views do.
 */
export function installMediaQuery(initial: boolean, legacy = false): FakeMediaQuery {
  const listeners = new Set<(e: { matches: boolean }) => void>();
  const query: Record<string, unknown> & FakeMediaQuery = {
    matches: initial,
    media: "(prefers-color-scheme: dark)",
    onchange: null,
    addListener: (fn: (e: { matches: boolean }) => void) => listeners.add(fn),
    removeListener: (fn: (e: { matches: boolean }) => void) => listeners.delete(fn),
    set(matches: boolean) {
      query.matches = matches;
      for (const fn of [...listeners]) fn({ matches });
    },
  };
  if (!legacy) {
    query.addEventListener = (_type: string, fn: (e: { matches: boolean }) => void) =>
      listeners.add(fn);
    query.removeEventListener = (_type: string, fn: (e: { matches: boolean }) => void) =>
      listeners.delete(fn);
  }
  vi.stubGlobal(
    "matchMedia",
    vi.fn(() => query),
  );
  return query;
}

export function setWindowWidth(px: number) {
  Object.defineProperty(window, "innerWidth", { configurable: true, writable: true, value: px });
  window.dispatchEvent(new Event("resize"));
}

export interface Deferred<T> {
  promise: Promise<T>;
  resolve: (v: T) => void;
  reject: (e: unknown) => void;
}

/** A promise that the test settles when it chooses, for answers that arrive late. */
export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
