export const DEVICE_ID_KEY = "deviceId";
export const UNKNOWN_DEVICE = "unknown-device";

// Up to eight hex digits after the point of a random fraction written in base 16.
function hexFraction(random: () => number): string {
  const text = random().toString(16);
  const point = text.indexOf(".");
  return point < 0 ? "" : text.slice(point + 1, point + 9);
}

/** An id for web views without crypto.randomUUID: hex milliseconds and two random parts. */
export function fallbackDeviceId(now: number = Date.now(), random: () => number = Math.random): string {
  return `${now.toString(16)}-${hexFraction(random)}-${hexFraction(random)}`;
}

/**
 * The stored device id, or a new one that is stored for the next start.
 * Unusable storage gives "unknown-device" and stores nothing.
 */
export function loadDeviceId(): string {
  try {
    const storage = window.localStorage;
    const stored = storage.getItem(DEVICE_ID_KEY);
    if (stored) return stored;
    const id =
      typeof globalThis.crypto?.randomUUID === "function"
        ? globalThis.crypto.randomUUID()
        : fallbackDeviceId();
    storage.setItem(DEVICE_ID_KEY, id);
    return id;
  } catch {
    return UNKNOWN_DEVICE;
  }
}
