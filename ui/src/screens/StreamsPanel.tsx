/** The Streams screen (route "/streams"). */
export function StreamsPanel() {
  return <div data-screen="streams" />;
}
