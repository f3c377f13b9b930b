// The commands the native side answers, each with its arguments and its answer. `invoke` is
// typed by this map, so a wrong name or argument fails to compile. The answers are the shapes
// the native side sends; the page still checks what arrived before it shows it.

/** Arguments of a command that reads none (whatever is sent is ignored). */
export type NoArgs = Record<string, never>;

/** The answer of `redact`. */
export interface RedactResult {
  redacted: string;
  total: number;
}

/** A rule in object form; left-out members take the native defaults. */
export interface Rule {
  name: string;
  pattern: string;
  replacement?: string;
  case_insensitive?: boolean;
  /** Unsigned 32-bit; 0 stands for the default priority. */
  priority?: number;
}

/** A rule in array form: the object form's members in order, trailing ones left out. */
export type RuleArray = [
  name: string,
  pattern: string,
  replacement?: string,
  case_insensitive?: boolean,
  priority?: number,
];

/** The argument `payload` of `set_rules`, as an object or as a one-element array. */
export type RulesPayload = { rules: (Rule | RuleArray)[] } | [rules: (Rule | RuleArray)[]];

/** The answer of `rule_info`. */
export interface RuleInfoResult {
  custom: number;
  total: number;
}

export interface RuleListEntry {
  name: string;
  priority: number;
  source: "built-in" | "custom" | string;
}

/** The answer of `list_rules`, in the order the rules are applied. */
export interface RuleListResult {
  rules: RuleListEntry[];
}

export interface SyncRulesArgs {
  rulesUrl: string;
  jwksUrl: string;
  /** The entity tag of the pack applied last; absent or null for none. */
  etag?: string | null;
}

/** The answer of `sync_rules`: the server's pack was unchanged, or it was stored and applied. */
export type SyncRulesResult =
  | { applied: false; notModified: true }
  | { applied: true; etag: string | null; version: string };

/** Which sources a subscription hears: the page listens to every source. */
export interface ListenTarget {
  kind: "Any";
}

export interface Commands {
  redact: { args: { input: string; useGitleaks?: boolean | null }; answer: RedactResult };
  set_rules: { args: { payload: RulesPayload }; answer: null };
  rule_info: { args: NoArgs; answer: RuleInfoResult };
  list_rules: { args: NoArgs; answer: RuleListResult };
  /** Answers the new tail's id. */
  start_tail: { args: { path: string }; answer: string };
  /** Answers whether a running tail was found and told to stop. */
  stop_tail: { args: { id: string }; answer: boolean };
  sync_rules: { args: SyncRulesArgs; answer: SyncRulesResult };
  /** `handler` is the page's id for the callback; answers the native event id. */
  "plugin:event|listen": {
    args: { event: string; target: ListenTarget; handler: number };
    answer: number;
  };
  "plugin:event|unlisten": { args: { event: string; eventId: number }; answer: null };
  "plugin:event|emit": { args: { event: string; payload?: unknown }; answer: null };
}

export type CommandName = keyof Commands;
export type CommandArgs<C extends CommandName> = Commands[C]["args"];
export type CommandAnswer<C extends CommandName> = Commands[C]["answer"];
