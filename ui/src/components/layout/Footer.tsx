import { APP_VERSION } from "@/config";

export interface RuleCounts {
  total: number;
  custom: number;
}

interface FooterProps {
  counts: RuleCounts | null;
  offline: boolean;
}

export function Footer({ counts, offline }: FooterProps) {
  const loaded = counts ? `${counts.total} (custom: ${counts.custom})` : "fetching\u2026";
  return (
    <footer className="mt-6 w-full border-t text-sm text-muted-foreground">
      <div className="mx-auto flex max-w-6xl flex-wrap items-center justify-between gap-2 px-4 py-3">
        <span>{`Rules loaded: ${loaded} \u2022 ${offline ? "Offline mode" : "Online"}`}</span>
        <span className="opacity-80">{APP_VERSION}</span>
      </div>
    </footer>
  );
}
