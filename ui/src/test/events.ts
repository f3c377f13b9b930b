import { act } from "@testing-library/react";

import type { Responders } from "./fakes";

/**
 * A stand-in for the shell's event commands, to spread into installNativeBridge's responders.
 * It records who listens to what, and `emit` delivers an event to every current listener the
 * way the native side does (through the page's dispatch entry point).
 */
export function fakeEventSource() {
  let nextEventId = 1;
  // native event id -> {event, handler id of the page}
  const listeners = new Map<number, { event: string; handler: number }>();

  const responders = {
    "plugin:event|listen": (args) => {
      const eventId = nextEventId++;
      listeners.set(eventId, { event: args.event, handler: args.handler });
      return eventId;
    },
    "plugin:event|unlisten": (args) => {
      listeners.delete(args.eventId);
      return null;
    },
  } satisfies Responders;

  function emit(event: string, payload: unknown) {
    act(() => {
      for (const [id, l] of [...listeners]) {
        if (l.event === event) window.__HUSHGRAIN_IPC__!.dispatch(l.handler, { event, id, payload });
      }
    });
  }

  /** How many subscriptions to `event` the native side holds. */
  const count = (event: string) => [...listeners.values()].filter((l) => l.event === event).length;

  return { responders, emit, count };
}
