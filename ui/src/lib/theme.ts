import { readSetting, writeSetting } from "./storage";

export const DARK_CLASS = "dark";
const DARK_QUERY = "(prefers-color-scheme: dark)";

/**
 * Sets the theme before the first paint: a stored "dark" or "light" wins;
 * otherwise the page follows the system preference for as long as it is open,
 * even after the user has used the theme switch.
 */
export function startTheme(): void {
  const root = document.documentElement;
  const stored = readSetting("theme");
  if (stored === "dark") {
    root.classList.add(DARK_CLASS);
    return;
  }
  if (stored === "light") {
    root.classList.remove(DARK_CLASS);
    return;
  }
  if (typeof window.matchMedia !== "function") return;
  const query = window.matchMedia(DARK_QUERY);
  const follow = (dark: boolean) => root.classList.toggle(DARK_CLASS, dark);
  follow(query.matches);
  const onChange = (e: MediaQueryListEvent) => follow(e.matches);
  if (typeof query.addEventListener === "function") {
    query.addEventListener("change", onChange);
  } else if (typeof query.addListener === "function") {
    // Older web views only offer the deprecated registration.
    query.addListener(onChange);
  }
}

export function isDarkNow(): boolean {
  return document.documentElement.classList.contains(DARK_CLASS);
}

/** The theme switch: applies at once and is remembered for the next start. */
export function setTheme(dark: boolean): void {
  document.documentElement.classList.toggle(DARK_CLASS, dark);
  writeSetting("theme", dark ? "dark" : "light");
}
