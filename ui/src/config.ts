// Rules server endpoints, fixed when the page is built. The server set sits on
// VITE_RULES_BASE (see .env.production); a build with VITE_USE_DEV_SERVER=1
// talks to the local rules server of tools/rules_server instead.
const DEFAULT_RULES_BASE = "http://127.0.0.1:8787";
export const DEV_RULES_BASE = "http://127.0.0.1:8787";

export const APP_VERSION = "0.1.0";

export interface Endpoints {
  RULES_URL: string;
  JWKS_URL: string;
  SYNC_URL: string;
}

export interface BuildSettings {
  VITE_RULES_BASE?: string;
  VITE_USE_DEV_SERVER?: string;
}

function endpointsOn(base: string): Endpoints {
  const b = base.replace(/\/+$/, "");
  return {
    RULES_URL: `${b}/api/v1/rules`,
    JWKS_URL: `${b}/.well-known/jwks.json`,
    SYNC_URL: `${b}/api/client/sync`,
  };
}

/** The endpoint set the build selects; the page root reads it once. */
export function endpointsFor(settings: BuildSettings = import.meta.env): Endpoints {
  if (settings.VITE_USE_DEV_SERVER === "1") return endpointsOn(DEV_RULES_BASE);
  return endpointsOn(settings.VITE_RULES_BASE || DEFAULT_RULES_BASE);
}
