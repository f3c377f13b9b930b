import { describe, expect, it } from "vitest";

import { pathForTab, routeFromHash, tabForRoute } from "./routes";

describe("routes", () => {
  it.each([
    ["", "/"],
    ["#", "/"],
    ["#/", "/"],
    ["#/files", "/"],
    ["#/files/", "/files/"],
    ["#/streams", "/streams"],
    ["#/rules", "/rules"],
    ["#/nowhere", "/nowhere"],
    ["##/rules", "#/rules"],
  ])("hash %j gives the route %j", (hash, route) => {
    expect(routeFromHash(hash)).toBe(route);
  });

  it.each([
    ["/", "paste"],
    ["/streams", "streams"],
    ["/rules", "rules"],
    ["/nowhere", "paste"],
    ["/Rules", "paste"],
  ])("route %j marks the %s tab", (route, tab) => {
    expect(tabForRoute(route)).toBe(tab);
  });

  it.each([
    ["paste", "/"],
    ["streams", "/streams"],
    ["rules", "/rules"],
    ["files", "/"],
    ["toString", "/"],
    ["", "/"],
  ])("tab value %j navigates to %j", (value, path) => {
    expect(pathForTab(value)).toBe(path);
  });
});
