// Rules server endpoints. The base address is fixed at build time through
// VITE_RULES_BASE (see .env.development / .env.production).
const DEFAULT_RULES_BASE = "http://127.0.0.1:8787";

export const RULES_BASE: string = (import.meta.env.VITE_RULES_BASE || DEFAULT_RULES_BASE).replace(
  /\/+$/,
  "",
);

export const RULES_URL = `${RULES_BASE}/api/v1/rules`;
export const JWKS_URL = `${RULES_BASE}/.well-known/jwks.json`;
export const SYNC_URL = `${RULES_BASE}/api/client/sync`;

export const APP_VERSION = "0.1.0";
