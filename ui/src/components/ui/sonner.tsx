import type * as React from "react";
import { Toaster as Sonner, type ToasterProps } from "sonner";

/**
 * The page's one toast area. Rich colours follow the system colour scheme
 * (theme "system"); plain toasts take the palette, which follows the switch.
 */
export function Toaster(props: ToasterProps) {
  return (
    <Sonner
      theme="system"
      position="bottom-right"
      visibleToasts={3}
      duration={4000}
      closeButton
      richColors
      className="toaster group"
      style={
        {
          "--normal-bg": "var(--popover)",
          "--normal-text": "var(--popover-foreground)",
          "--normal-border": "var(--border)",
        } as React.CSSProperties
      }
      {...props}
    />
  );
}
