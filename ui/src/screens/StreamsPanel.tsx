import { useRef, useState } from "react";
import { toast } from "sonner";

import { StreamBox, type StreamBoxHandle } from "@/components/StreamBox";
import { Button } from "@/components/ui/button";
import { useLineBuffer } from "@/hooks/useLineBuffer";
import { useTail } from "@/hooks/useTail";
import { downloadText } from "@/lib/download";

/** The export holds at most this many UTF-16 code units, taken from the end of the text. */
export const EXPORT_LIMIT = 524_288;
export const EXPORT_NAME = "stream-redacted.txt";

/** The Streams screen (route "/streams"): follows a log file and shows its redacted lines. */
export function StreamsPanel() {
  const [path, setPath] = useState("");
  const box = useRef<StreamBoxHandle>(null);
  const { lines, hasText, push, append, reset, wholeText } = useLineBuffer(box);
  const { running, paused, start, stop, togglePause } = useTail({
    line: push,
    failure: append,
    reset,
  });

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(wholeText());
      toast.success("Copied to clipboard");
    } catch {
      toast.error("Copy failed");
    }
  };

  const exportTail = () => {
    downloadText(EXPORT_NAME, wholeText().slice(-EXPORT_LIMIT));
  };

  return (
    <div data-screen="streams" className="flex flex-col gap-4">
      <div className="flex items-center gap-2">
        <span className="text-sm">Mode:</span>
        <Button variant="secondary" size="sm" disabled>
          File (tail)
        </Button>
        <span className="ml-auto text-sm text-muted-foreground">
          {`Lines: ${lines} \u2022 Redactions: 0`}
        </span>
      </div>

      <div className="flex flex-wrap items-center gap-2">
        <input
          type="text"
          aria-label="File path"
          className="h-9 min-w-0 flex-1 rounded-md border border-input bg-background px-3 text-sm outline-none placeholder:text-muted-foreground focus-visible:border-ring focus-visible:ring-[3px] focus-visible:ring-ring/50"
          placeholder="Enter file path to tail (e.g., /var/log/system.log)"
          value={path}
          onChange={(e) => setPath(e.target.value)}
          spellCheck={false}
          autoComplete="off"
        />
        {running ? (
          <>
            <Button variant="secondary" onClick={togglePause}>
              {paused ? "Resume" : "Pause"}
            </Button>
            <Button variant="outline" onClick={() => void stop()}>
              Stop
            </Button>
          </>
        ) : (
          <Button onClick={() => void start(path)} disabled={path.trim() === ""}>
            Start
          </Button>
        )}
        <Button variant="outline" onClick={() => void copy()} disabled={!hasText}>
          Copy
        </Button>
        <Button variant="outline" onClick={exportTail}>
          Export last 0.5 MB
        </Button>
      </div>

      <div className="flex gap-4">
        <StreamBox ref={box} />
        <aside className="w-64 shrink-0 rounded-md border p-4">
          <h2 className="mb-2 font-semibold">Notes</h2>
          <div className="space-y-2 text-sm text-muted-foreground">
            <p className="font-bold">Experimental Feature</p>
            <p>
              On Unix like systems (MacOS/Linux) you can tail and redact the stream of a log file
              directly by entering it&apos;s absolute path.
            </p>
            <p>
              This feature is actively being developed for other Operating Systems and will be
              released soon.
            </p>
          </div>
        </aside>
      </div>
    </div>
  );
}
