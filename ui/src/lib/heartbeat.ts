import { APP_VERSION } from "@/config";

import { invoke } from "./bridge";

export type HeartbeatTrigger = "startup" | "periodic" | "rules_applied";

export const HEARTBEAT_PERIOD_MS = 300_000;

export interface HeartbeatContext {
  syncUrl: string;
  deviceId: string;
  /** Read when the heartbeat starts: nothing is sent in hard offline mode. */
  offline(): boolean;
  /** Read when the body is built; null while no pack was applied in this page's life. */
  rulesVersion(): string | null;
}

interface BodyInput {
  deviceId: string;
  trigger: HeartbeatTrigger;
  rulesVersion: string | null;
  /** The rule_info answer taken for this heartbeat; null when there is none. */
  ruleInfo: unknown;
  now: Date;
}

/**
 * The web view's language as a BCP 47 tag, or "" when it gives none. With no locale set the
 * web view reports the C library's names ("C", "C.UTF-8", "POSIX"), which are no language.
 */
export function languageTag(value: string): string {
  const tag = value.trim();
  if (tag === "" || /^(c|posix)([._@-].*)?$/i.test(tag)) return "";
  try {
    Intl.getCanonicalLocales(tag);
  } catch {
    return "";
  }
  return tag;
}

function numberFrom(answer: unknown, key: "total" | "custom"): number {
  if (!answer || typeof answer !== "object") return 0;
  const value = (answer as Record<string, unknown>)[key];
  return typeof value === "number" ? value : 0;
}

/**
 * The heartbeat document. The server reads it as sent, so its members are
 * built in their fixed order (JSON.stringify keeps insertion order).
 */
export function heartbeatBody({ deviceId, trigger, rulesVersion, ruleInfo, now }: BodyInput) {
  return {
    device_id: deviceId,
    app_version: APP_VERSION,
    platform: navigator.platform || "unknown",
    os_version: navigator.userAgent || "unknown",
    locale: languageTag(navigator.language ?? "") || "en-US",
    // Minutes, counted as UTC minus local time.
    timezone_offset: now.getTimezoneOffset(),
    telemetry: {
      synced_at: now.getTime(),
      ruleset: {
        hash: rulesVersion ?? `builtins-${numberFrom(ruleInfo, "total")}`,
        custom_count: numberFrom(ruleInfo, "custom"),
        latest_custom_rule_created_at: null,
      },
      engine: { scanner_status: "idle", queue_depth: 0, avg_latency_ms: 0 },
      stats: { detections_total: 0, detections_by_tag: {} },
      perf: { cpu_pct_p95: 0, throughput_fpm: 0 },
      health: { last_error_code: null },
      meta: { trigger },
    },
  };
}

/**
 * Sends one heartbeat. Never rejects: every failure ends the attempt silently,
 * and the next trigger is the next attempt.
 */
export async function sendHeartbeat(trigger: HeartbeatTrigger, ctx: HeartbeatContext): Promise<void> {
  if (ctx.offline()) return;
  let ruleInfo: unknown = null;
  try {
    ruleInfo = await invoke("rule_info", {});
  } catch {
    // Counted as 0 rules.
  }
  try {
    const body = heartbeatBody({
      deviceId: ctx.deviceId,
      trigger,
      rulesVersion: ctx.rulesVersion(),
      ruleInfo,
      now: new Date(),
    });
    const response = await fetch(ctx.syncUrl, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
    // The answer carries nothing the page uses; reading it ends the exchange.
    if (response.status >= 200 && response.status < 300) await response.json();
  } catch {
    // Silent by design: the heartbeat never disturbs the user.
  }
}

/** Sends "startup" now and "periodic" every five minutes; returns the stop function. */
export function startHeartbeats(send: (trigger: HeartbeatTrigger) => void): () => void {
  send("startup");
  const timer = setInterval(() => send("periodic"), HEARTBEAT_PERIOD_MS);
  return () => clearInterval(timer);
}
