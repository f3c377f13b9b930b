/** The Rules screen (route "/rules"). */
export function RulesPanel() {
  return <div data-screen="rules" />;
}
