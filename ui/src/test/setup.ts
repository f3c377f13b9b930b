import { cleanup, configure } from "@testing-library/react";
import { afterEach, beforeEach, vi } from "vitest";

import { installMediaQuery } from "./fakes";

// Waits poll until the state they wait for is there; their deadline only decides how long a
// failing test takes. The library's one second is less than a lazily loaded module (the diff
// viewer) can take on a busy machine; the test's own limit (vite.config.ts) stays above this.
configure({ asyncUtilTimeout: 10000 });

// jsdom lacks the layout APIs that the Radix primitives touch.
class ResizeObserverStub {
  observe() {}
  unobserve() {}
  disconnect() {}
}
globalThis.ResizeObserver ??= ResizeObserverStub as unknown as typeof ResizeObserver;
Element.prototype.hasPointerCapture ??= () => false;
Element.prototype.setPointerCapture ??= () => {};
Element.prototype.releasePointerCapture ??= () => {};
Element.prototype.scrollIntoView ??= () => {};

beforeEach(() => {
  // The toast area reads the colour-scheme query, which jsdom does not have.
  installMediaQuery(false);
  window.localStorage.clear();
  window.history.replaceState(null, "", "/");
  document.documentElement.className = "";
  Object.defineProperty(window, "innerWidth", { configurable: true, writable: true, value: 800 });
  delete window.webkit;
  // The page root sends heartbeats: no test may reach a real server.
  vi.stubGlobal(
    "fetch",
    vi.fn(async () => new Response(null, { status: 204 })),
  );
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});
