export type TabValue = "paste" | "streams" | "rules";

const TAB_PATHS: Record<TabValue, string> = {
  paste: "/",
  streams: "/streams",
  rules: "/rules",
};

/** Route path for a location hash; "/files" is an old name of the paste screen. */
export function routeFromHash(hash: string): string {
  const path = hash.startsWith("#") ? hash.slice(1) : hash;
  if (path === "" || path === "/files") return "/";
  return path;
}

/** Marked tab for a route; unknown routes mark the paste tab. */
export function tabForRoute(route: string): TabValue {
  if (route === "/streams") return "streams";
  if (route === "/rules") return "rules";
  return "paste";
}

export function pathForTab(value: string): string {
  return Object.hasOwn(TAB_PATHS, value) ? TAB_PATHS[value as TabValue] : "/";
}
