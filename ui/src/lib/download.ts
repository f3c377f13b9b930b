// Downloads of a generated text file. The desktop shell decides where the file goes (it asks
// the user); the page gets no answer either way.

/** Hands `text` (UTF-8, "text/plain") to the web view as a download named `name`. */
export function downloadText(name: string, text: string): void {
  const blob = new Blob([text], { type: "text/plain" });
  const url = URL.createObjectURL(blob);
  try {
    const a = document.createElement("a");
    a.href = url;
    // The web view drops a name with a control character (a line feed) whole; the file then
    // gets a made-up name. Replaced, as browsers do, the rest of the name survives.
    a.download = Array.from(name, (c) => (c < " " || c === "\u007f" ? "_" : c)).join("");
    a.rel = "noopener";
    document.body.appendChild(a);
    a.click();
    a.remove();
  } finally {
    // The download holds its own reference to the data once started.
    URL.revokeObjectURL(url);
  }
}
