import { describe, expect, it, vi } from "vitest";

import { installNativeBridge } from "@/test/fakes";

import { heartbeatBody, type HeartbeatContext, sendHeartbeat } from "./heartbeat";

function setNavigator(platform: string, userAgent: string, language: string) {
  vi.spyOn(navigator, "platform", "get").mockReturnValue(platform);
  vi.spyOn(navigator, "userAgent", "get").mockReturnValue(userAgent);
  vi.spyOn(navigator, "language", "get").mockReturnValue(language);
}

// One hour east of UTC: the offset counts as UTC minus local time.
function dateAt(ms: number, offsetMinutes: number): Date {
  const d = new Date(ms);
  vi.spyOn(d, "getTimezoneOffset").mockReturnValue(offsetMinutes);
  return d;
}

const SYNC_URL = "http://127.0.0.1:8787/api/client/sync";

function context(over: Partial<HeartbeatContext> = {}): HeartbeatContext {
  return {
    syncUrl: SYNC_URL,
    deviceId: "dev-1",
    offline: () => false,
    rulesVersion: () => null,
    ...over,
  };
}

function stubFetch(impl: () => Promise<Response> = async () => new Response("{}")) {
  const fetch = vi.fn<(url: string, init: RequestInit) => Promise<Response>>(impl);
  vi.stubGlobal("fetch", fetch);
  return fetch;
}

describe("heartbeat body", () => {
  it("has every member in its fixed order", () => {
    setNavigator("Linux x86_64", "Mozilla/5.0 (X11; Linux x86_64)", "de-DE");
    const body = heartbeatBody({
      deviceId: "dev-1",
      trigger: "periodic",
      rulesVersion: null,
      ruleInfo: { custom: 2, total: 33 },
      now: dateAt(1767225600123, -60),
    });
    expect(JSON.stringify(body)).toBe(
      '{"device_id":"dev-1","app_version":"0.1.0","platform":"Linux x86_64",' +
        '"os_version":"Mozilla/5.0 (X11; Linux x86_64)","locale":"de-DE","timezone_offset":-60,' +
        '"telemetry":{"synced_at":1767225600123,' +
        '"ruleset":{"hash":"builtins-33","custom_count":2,"latest_custom_rule_created_at":null},' +
        '"engine":{"scanner_status":"idle","queue_depth":0,"avg_latency_ms":0},' +
        '"stats":{"detections_total":0,"detections_by_tag":{}},' +
        '"perf":{"cpu_pct_p95":0,"throughput_fpm":0},' +
        '"health":{"last_error_code":null},' +
        '"meta":{"trigger":"periodic"}}}',
    );
  });

  it("fills an empty environment with its defaults", () => {
    setNavigator("", "", "");
    const body = heartbeatBody({
      deviceId: "d",
      trigger: "startup",
      rulesVersion: null,
      ruleInfo: null,
      now: dateAt(0, 0),
    });
    expect([body.platform, body.os_version, body.locale]).toEqual(["unknown", "unknown", "en-US"]);
  });

  it.each([
    ["C", "en-US"],
    ["C.UTF-8", "en-US"],
    ["POSIX", "en-US"],
    ["posix", "en-US"],
    ["  ", "en-US"],
    ["fr_FR.UTF-8", "en-US"],
    ["de-DE", "de-DE"],
    ["zh-Hant-TW", "zh-Hant-TW"],
    ["ca", "ca"],
  ])("reports the language %j as %j", (language, locale) => {
    setNavigator("Linux x86_64", "UA", language);
    const body = heartbeatBody({
      deviceId: "d",
      trigger: "startup",
      rulesVersion: null,
      ruleInfo: null,
      now: new Date(),
    });
    expect(body.locale).toBe(locale);
  });

  it.each([
    ["no pack and the built-in table", null, { custom: 0, total: 31 }, "builtins-31", 0],
    ["no rule_info answer", null, null, "builtins-0", 0],
    ["an answer without numbers", null, { total: "31", custom: "2" }, "builtins-0", 0],
    ["an applied pack", "2026.12.1", { custom: 2, total: 33 }, "2026.12.1", 2],
  ])("ruleset with %s", (_, version, info, hash, custom) => {
    const { ruleset } = heartbeatBody({
      deviceId: "d",
      trigger: "startup",
      rulesVersion: version,
      ruleInfo: info,
      now: new Date(),
    }).telemetry;
    expect(ruleset).toEqual({ hash, custom_count: custom, latest_custom_rule_created_at: null });
  });
});

describe("sending a heartbeat", () => {
  it("POSTs the compact body with only a JSON content type", async () => {
    installNativeBridge({ rule_info: () => ({ custom: 0, total: 31 }) });
    const fetch = stubFetch();
    await sendHeartbeat("startup", context({ rulesVersion: () => "7" }));
    expect(fetch).toHaveBeenCalledTimes(1);
    const [url, init] = fetch.mock.calls[0];
    expect(url).toBe(SYNC_URL);
    expect(init.method).toBe("POST");
    expect(init.headers).toEqual({ "Content-Type": "application/json" });
    const body = JSON.parse(init.body as string);
    expect(init.body).toBe(JSON.stringify(body));
    expect(body.telemetry.ruleset.hash).toBe("7");
    expect(body.telemetry.meta.trigger).toBe("startup");
  });

  it("still sends with 0 rules when rule_info fails", async () => {
    installNativeBridge({ rule_info: () => Promise.reject(new Error("rules lock")) });
    const fetch = stubFetch();
    await sendHeartbeat("periodic", context());
    expect(JSON.parse(fetch.mock.calls[0][1].body as string).telemetry.ruleset).toMatchObject({
      hash: "builtins-0",
      custom_count: 0,
    });
  });

  it.each([
    ["a network failure", () => Promise.reject(new TypeError("Load failed"))],
    ["a server error", async () => new Response("oops", { status: 500 })],
    ["a 2xx body that is no JSON", async () => new Response("<html>", { status: 200 })],
    ["an empty 204", async () => new Response(null, { status: 204 })],
  ])("ends silently on %s", async (_, answer) => {
    installNativeBridge({ rule_info: () => ({ custom: 0, total: 31 }) });
    const warn = vi.spyOn(console, "warn");
    const error = vi.spyOn(console, "error");
    stubFetch(answer);
    await expect(sendHeartbeat("periodic", context())).resolves.toBeUndefined();
    expect(warn).not.toHaveBeenCalled();
    expect(error).not.toHaveBeenCalled();
  });

  it("sends nothing in hard offline mode", async () => {
    const { calls } = installNativeBridge({ rule_info: () => ({ custom: 0, total: 31 }) });
    const fetch = stubFetch();
    await sendHeartbeat("startup", context({ offline: () => true }));
    expect(fetch).not.toHaveBeenCalled();
    expect(calls()).toEqual([]);
  });
});
