import { useEffect, useState } from "react";

import { invoke } from "@/lib/bridge";
import type { RuleListEntry } from "@/lib/commands";
import { cn } from "@/lib/utils";

// The native side rejects with its own error strings ("rules lock", "rules meta lock"),
// which the user is shown unchanged.
export function failureText(e: unknown): string {
  if (typeof e === "string") return e;
  const message = e instanceof Error ? e.message : undefined;
  return message ? message : "Failed to load rules";
}

/** The Rules screen (route "/rules"): the active rule set, read once each time it is shown. */
export function RulesPanel() {
  const [rules, setRules] = useState<RuleListEntry[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    invoke("list_rules", {}).then(
      (answer) => {
        if (!live) return;
        setRules(Array.isArray(answer?.rules) ? answer.rules : []);
        setLoading(false);
      },
      (e: unknown) => {
        if (!live) return;
        setError(failureText(e));
        setLoading(false);
      },
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <div data-screen="rules" className="flex flex-col gap-4">
      <h2 className="text-lg font-semibold">Rules (view only)</h2>
      {loading ? (
        <p className="text-sm text-muted-foreground">{"Loading\u2026"}</p>
      ) : error !== null ? (
        <p role="alert" className="text-sm text-red-600 dark:text-red-400">
          {error}
        </p>
      ) : (
        <div className="overflow-auto rounded-md border">
          <table className="w-full text-sm">
            <thead className="bg-muted">
              <tr>
                <th className="px-3 py-2 text-left font-medium">#</th>
                <th className="px-3 py-2 text-left font-medium">Name</th>
                <th className="px-3 py-2 text-left font-medium">Priority</th>
                <th className="px-3 py-2 text-left font-medium">Source</th>
              </tr>
            </thead>
            <tbody>
              {rules.map((rule, i) => (
                <tr key={i} className="border-t">
                  <td className="px-3 py-2 text-muted-foreground">{i + 1}</td>
                  <td className="px-3 py-2 font-mono">{rule.name}</td>
                  <td className="px-3 py-2">{rule.priority}</td>
                  <td className="px-3 py-2">
                    <span
                      data-source={rule.source}
                      className={cn(
                        "inline-block rounded-md border px-2 py-0.5 text-xs",
                        rule.source === "custom"
                          ? "border-purple-500 text-purple-600 dark:text-purple-400"
                          : "text-muted-foreground",
                      )}
                    >
                      {rule.source}
                    </span>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </div>
  );
}
