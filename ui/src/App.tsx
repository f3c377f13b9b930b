import { useCallback, useEffect, useRef, useState } from "react";

import { Footer, type RuleCounts } from "@/components/layout/Footer";
import { Header } from "@/components/layout/Header";
import { Toaster } from "@/components/ui/sonner";
import { endpointsFor } from "@/config";
import { invoke } from "@/lib/bridge";
import { loadDeviceId } from "@/lib/deviceId";
import { type HeartbeatTrigger, sendHeartbeat, startHeartbeats } from "@/lib/heartbeat";
import { pathForTab, routeFromHash, tabForRoute } from "@/lib/routes";
import { syncRules } from "@/lib/ruleSync";
import { readSetting, writeSetting } from "@/lib/storage";
import { isDarkNow, setTheme } from "@/lib/theme";
import { PastePanel } from "@/screens/PastePanel";
import { RulesPanel } from "@/screens/RulesPanel";
import { StreamsPanel } from "@/screens/StreamsPanel";

const COMPACT_BELOW_PX = 560;

function isCompact(): boolean {
  return window.innerWidth < COMPACT_BELOW_PX;
}

/** Accepts a rule_info answer only when it carries a numeric total. */
export function ruleCountsFrom(answer: unknown): RuleCounts | null {
  if (!answer || typeof answer !== "object") return null;
  const { total, custom } = answer as { total?: unknown; custom?: unknown };
  if (typeof total !== "number") return null;
  return { total, custom: typeof custom === "number" ? custom : 0 };
}

/** The screen for a route; unknown routes leave the main area empty. */
function Screen({ route }: { route: string }) {
  switch (route) {
    case "/":
      return <PastePanel />;
    case "/streams":
      return <StreamsPanel />;
    case "/rules":
      return <RulesPanel />;
    default:
      return null;
  }
}

export default function App() {
  const [route, setRoute] = useState(() => routeFromHash(window.location.hash));
  const [offline, setOffline] = useState(() => readSetting("offline") === "1");
  const [dark, setDark] = useState(isDarkNow);
  const [compact, setCompact] = useState(isCompact);
  const [ruleCounts, setRuleCounts] = useState<RuleCounts | null>(null);
  // Absent until a pack is applied in this page's life.
  const [rulesVersion, setRulesVersionState] = useState<string | null>(null);
  // Both fixed for the page's life.
  const [endpoints] = useState(() => endpointsFor());
  const [deviceId] = useState(loadDeviceId);

  // Timers and answers arriving later read the current values, not those of their render.
  const offlineRef = useRef(offline);
  const versionRef = useRef<string | null>(null);

  // A failed answer keeps the last counts.
  const refreshRuleCounts = useCallback(async () => {
    try {
      const counts = ruleCountsFrom(await invoke("rule_info", {}));
      if (counts) setRuleCounts(counts);
    } catch {
      // Ignored: the footer keeps what it shows.
    }
  }, []);

  const heartbeat = useCallback(
    (trigger: HeartbeatTrigger, version: () => string | null = () => versionRef.current) =>
      sendHeartbeat(trigger, {
        syncUrl: endpoints.SYNC_URL,
        deviceId,
        offline: () => offlineRef.current,
        rulesVersion: version,
      }),
    [endpoints, deviceId],
  );

  // At start and whenever a pack brings another version.
  useEffect(() => {
    // The counts are set once the native side answers, never within this effect's own run,
    // which the lint cannot see through the awaited call.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    void refreshRuleCounts();
  }, [refreshRuleCounts, rulesVersion]);

  // At start and at every offline-mode change; it stops by itself while offline.
  useEffect(() => {
    void syncRules({
      rulesUrl: endpoints.RULES_URL,
      jwksUrl: endpoints.JWKS_URL,
      offline: () => offlineRef.current,
      setRulesVersion: (version) => {
        versionRef.current = version;
        setRulesVersionState(version);
      },
      rulesApplied: (version) => void heartbeat("rules_applied", () => version),
      refreshRuleCounts,
    });
  }, [offline, endpoints, heartbeat, refreshRuleCounts]);

  // Restarted with a "startup" heartbeat whenever what a heartbeat reports changes; none offline.
  useEffect(() => {
    if (offline) return;
    return startHeartbeats((trigger) => void heartbeat(trigger));
  }, [offline, heartbeat, rulesVersion]);

  useEffect(() => {
    const onHashChange = () => setRoute(routeFromHash(window.location.hash));
    const onResize = () => setCompact(isCompact());
    window.addEventListener("hashchange", onHashChange);
    window.addEventListener("resize", onResize);
    onResize();
    return () => {
      window.removeEventListener("hashchange", onHashChange);
      window.removeEventListener("resize", onResize);
    };
  }, []);

  const navigate = useCallback((value: string) => {
    const path = pathForTab(value);
    if (window.location.hash !== `#${path}`) window.location.hash = path;
    // Do not wait for the hashchange notice: the screen switches at once.
    setRoute(path);
  }, []);

  const toggleOffline = useCallback(() => {
    const next = !offline;
    writeSetting("offline", next ? "1" : "0");
    // At once, so a heartbeat triggered from now on (say by a sync still under way) sees it.
    offlineRef.current = next;
    setOffline(next);
  }, [offline]);

  const changeTheme = useCallback((on: boolean) => {
    setTheme(on);
    setDark(on);
  }, []);

  return (
    <div className="flex min-h-screen flex-col bg-background text-foreground">
      <Header
        tab={tabForRoute(route)}
        compact={compact}
        offline={offline}
        dark={dark}
        onNavigate={navigate}
        onToggleOffline={toggleOffline}
        onThemeChange={changeTheme}
      />
      <main className="mx-auto w-full max-w-6xl flex-1 p-4">
        {/* Keyed by route: a screen starts afresh each time it is shown. */}
        <Screen key={route} route={route} />
      </main>
      <Footer counts={ruleCounts} offline={offline} />
      <Toaster />
    </div>
  );
}
