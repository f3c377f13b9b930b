import { Moon, Sun } from "lucide-react";

import { Button } from "@/components/ui/button";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { Switch } from "@/components/ui/switch";
import { Tabs, TabsList, TabsTrigger } from "@/components/ui/tabs";
import type { TabValue } from "@/lib/routes";
import { cn } from "@/lib/utils";

interface HeaderProps {
  tab: TabValue;
  compact: boolean;
  offline: boolean;
  dark: boolean;
  onNavigate: (value: string) => void;
  onToggleOffline: () => void;
  onThemeChange: (dark: boolean) => void;
}

export function Header({
  tab,
  compact,
  offline,
  dark,
  onNavigate,
  onToggleOffline,
  onThemeChange,
}: HeaderProps) {
  return (
    <header className="w-full border-b">
      <div className="mx-auto flex max-w-6xl flex-col gap-3 px-4 py-3 sm:flex-row sm:items-center sm:justify-between">
        <div className="flex flex-wrap items-center gap-4">
          <h1 className="text-lg font-semibold tracking-tight">Hushgrain Client</h1>
          {compact ? (
            <div className="flex items-center gap-2">
              <label htmlFor="navSelect" className="text-sm text-muted-foreground">
                Go to
              </label>
              <Select value={tab} onValueChange={onNavigate}>
                <SelectTrigger id="navSelect" size="sm" className="min-w-28">
                  <SelectValue />
                </SelectTrigger>
                <SelectContent>
                  <SelectItem value="paste">Paste</SelectItem>
                  <SelectItem value="streams">Streams</SelectItem>
                  <SelectItem value="rules">Rules</SelectItem>
                </SelectContent>
              </Select>
            </div>
          ) : (
            <Tabs value={tab} onValueChange={onNavigate} activationMode="automatic">
              <TabsList aria-label="Screens">
                <TabsTrigger value="paste">Paste &amp; Redact</TabsTrigger>
                <TabsTrigger value="streams">Streams</TabsTrigger>
                <TabsTrigger value="rules">Rules</TabsTrigger>
              </TabsList>
            </Tabs>
          )}
        </div>
        <div className="flex items-center gap-4">
          <Button
            variant="outline"
            size="sm"
            title="Hard offline mode: block all network calls"
            aria-pressed={offline}
            onClick={onToggleOffline}
            className={cn(
              offline
                ? // The outline variant sets its own dark border; name the dark one too so it stays orange.
                  // A darker orange on the light background keeps the text at 4.5:1.
                  "border-orange-500 text-orange-700 hover:text-orange-700 dark:border-orange-500 dark:text-orange-500 dark:hover:text-orange-500"
                : "text-muted-foreground",
            )}
          >
            {`\u2708\uFE0E ${offline ? "Offline" : "Online"}`}
          </Button>
          <div className="flex items-center gap-2 text-muted-foreground">
            <Sun aria-hidden="true" className="size-4" />
            <Switch checked={dark} onCheckedChange={onThemeChange} aria-label="Dark theme" />
            <Moon aria-hidden="true" className="size-4" />
          </div>
        </div>
      </div>
    </header>
  );
}
