/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** Base address of the rules server, without a trailing slash. */
  readonly VITE_RULES_BASE?: string;
  /** "1" points the page at the local development rules server instead. */
  readonly VITE_USE_DEV_SERVER?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
