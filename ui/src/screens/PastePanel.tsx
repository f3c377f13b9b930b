/** The Paste & Redact screen (route "/"). */
export function PastePanel() {
  return <div data-screen="paste" />;
}
