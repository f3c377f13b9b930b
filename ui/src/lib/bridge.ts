// Client of the native command and event bridge.
//
// Commands go out as one JSON text {cmd, args} through the "hushgrain" WebKit
// message handler, whose reply promise resolves with the answer or rejects
// with the command's error. Events come back by the native side evaluating
// window.__HUSHGRAIN_IPC__.dispatch(handlerId, {event, id, payload}).

import type { CommandAnswer, CommandArgs, CommandName, NoArgs } from "./commands";

export type UnlistenFn = () => Promise<void>;

export interface EventMessage<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

type EventHandler = (payload: unknown) => void;

interface NativeMessageHandler {
  postMessage(message: string): Promise<unknown>;
}

interface HushgrainIpc {
  dispatch(handlerId: number, message: EventMessage): void;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { hushgrain?: NativeMessageHandler } };
    __HUSHGRAIN_IPC__?: HushgrainIpc;
  }
}

export const BRIDGE_UNAVAILABLE = "native bridge unavailable";

const handlers = new Map<number, EventHandler>();
let nextHandlerId = 1;

function nativeHandler(): NativeMessageHandler | undefined {
  return typeof window === "undefined" ? undefined : window.webkit?.messageHandlers?.hushgrain;
}

// Callers expect the command's error text itself, as the commands produce it.
function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

/** The arguments after the command's name: none needed for a command that reads none. */
type ArgList<C extends CommandName> =
  CommandArgs<C> extends NoArgs ? [args?: CommandArgs<C>] : [args: CommandArgs<C>];

/** Runs a native command; rejects with the command's error string. */
export async function invoke<C extends CommandName>(
  cmd: C,
  ...[args]: ArgList<C>
): Promise<CommandAnswer<C>> {
  const native = nativeHandler();
  if (!native) throw BRIDGE_UNAVAILABLE;
  try {
    // The answer arrives as JSON text, so member order and numbers come through as sent.
    const raw = await native.postMessage(JSON.stringify({ cmd, args: args ?? {} }));
    // The native side answers each command with the shape its entry in Commands names.
    return (typeof raw === "string" ? JSON.parse(raw) : raw) as CommandAnswer<C>;
  } catch (e) {
    throw errorText(e);
  }
}

/**
 * Subscribes to an event from any source. The handler is in place before the
 * native side is asked, so nothing sent right after registration is lost.
 */
export async function listen<T = unknown>(
  event: string,
  handler: (payload: T) => void,
): Promise<UnlistenFn> {
  const handlerId = nextHandlerId++;
  handlers.set(handlerId, handler as EventHandler);
  let eventId: number;
  try {
    eventId = await invoke("plugin:event|listen", {
      event,
      target: { kind: "Any" },
      handler: handlerId,
    });
  } catch (e) {
    handlers.delete(handlerId);
    throw e;
  }
  let done = false;
  return async () => {
    if (done) return;
    done = true;
    // Drop the handler first so an event already in flight reaches nobody.
    handlers.delete(handlerId);
    await invoke("plugin:event|unlisten", { event, eventId });
  };
}

export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit", { event, payload });
}

function dispatch(handlerId: number, message: EventMessage): void {
  const handler = handlers.get(handlerId);
  if (!handler) return;
  try {
    handler(message?.payload);
  } catch (e) {
    // The native side evaluates this call and cannot act on a page error.
    console.error(e);
  }
}

if (typeof window !== "undefined") {
  window.__HUSHGRAIN_IPC__ = { dispatch };
}
