import { invoke } from "./bridge";
import { readSetting } from "./storage";

export const RULES_ETAG_KEY = "rulesEtag";
export const RULE_SYNC_FAILED = "Rule sync failed; using built-in rules";

export interface RuleSyncContext {
  rulesUrl: string;
  jwksUrl: string;
  offline(): boolean;
  /** null when the applied pack named no version. */
  setRulesVersion(version: string | null): void;
  /** The "rules_applied" heartbeat, sent without waiting for it. */
  rulesApplied(version: string | null): void;
  refreshRuleCounts(): Promise<void>;
}

interface AppliedAnswer {
  applied: true;
  etag?: unknown;
  version?: unknown;
}

function isApplied(answer: unknown): answer is AppliedAnswer {
  return !!answer && typeof answer === "object" && (answer as { applied?: unknown }).applied === true;
}

/**
 * Asks the native side to fetch and apply the server's rule pack, then
 * refreshes the rule counts. A failure leaves the active rules as they were and
 * is only logged: the built-in rules keep working.
 */
export async function syncRules(ctx: RuleSyncContext): Promise<void> {
  if (ctx.offline()) return;
  try {
    const stored = readSetting(RULES_ETAG_KEY);
    const answer = await invoke("sync_rules", {
      rulesUrl: ctx.rulesUrl,
      jwksUrl: ctx.jwksUrl,
      etag: stored || null,
    });
    // Not modified changes nothing here.
    if (isApplied(answer)) {
      // Without a new tag the earlier one stays: it still names a pack the server knows.
      if (typeof answer.etag === "string" && answer.etag !== "") {
        window.localStorage.setItem(RULES_ETAG_KEY, answer.etag);
      }
      const version = typeof answer.version === "string" && answer.version !== "" ? answer.version : null;
      ctx.setRulesVersion(version);
      ctx.rulesApplied(version);
    }
  } catch (error) {
    console.warn(RULE_SYNC_FAILED, error);
    return;
  }
  await ctx.refreshRuleCounts();
}
