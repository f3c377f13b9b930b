import { describe, expect, it } from "vitest";

import { endpointsFor } from "./config";

describe("endpoints", () => {
  it.each([
    ["no setting", {}, "http://127.0.0.1:8787"],
    ["a build-time base", { VITE_RULES_BASE: "https://rules.example.org/" }, "https://rules.example.org"],
    ["the flag set to 1", { VITE_RULES_BASE: "https://rules.example.org", VITE_USE_DEV_SERVER: "1" }, "http://127.0.0.1:8787"],
    ["the flag set to true", { VITE_RULES_BASE: "https://rules.example.org", VITE_USE_DEV_SERVER: "true" }, "https://rules.example.org"],
  ])("with %s", (_, settings, base) => {
    expect(endpointsFor(settings)).toEqual({
      RULES_URL: `${base}/api/v1/rules`,
      JWKS_URL: `${base}/.well-known/jwks.json`,
      SYNC_URL: `${base}/api/client/sync`,
    });
  });
});
