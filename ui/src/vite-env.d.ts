/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** Base address of the rules server, without a trailing slash. */
  readonly VITE_RULES_BASE?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
