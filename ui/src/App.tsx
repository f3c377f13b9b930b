import { useCallback, useEffect, useState } from "react";

import { Footer, type RuleCounts } from "@/components/layout/Footer";
import { Header } from "@/components/layout/Header";
import { Toaster } from "@/components/ui/sonner";
import { invoke } from "@/lib/bridge";
import { pathForTab, routeFromHash, tabForRoute } from "@/lib/routes";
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

  // Also the hook for rule sync and heartbeat: a failed answer keeps the last counts.
  const refreshRuleCounts = useCallback(async () => {
    try {
      const counts = ruleCountsFrom(await invoke("rule_info", {}));
      if (counts) setRuleCounts(counts);
    } catch {
      // Ignored: the footer keeps what it shows.
    }
  }, []);

  useEffect(() => {
    void refreshRuleCounts();
  }, [refreshRuleCounts]);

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
