// A quick pre-scan that warns of likely secrets before the text is redacted. It only warns:
// the native redaction decides what is replaced.

/** The labelled patterns, in the order their labels are reported. */
export const SECRET_HINT_PATTERNS: ReadonlyArray<readonly [label: string, pattern: RegExp]> = [
  ["AWS key-like", /(aws|aws_|amazon)?_?(access|secret)?_?key\s*[:=]\s*[A-Za-z0-9/+=]{20,}/i],
  // Live-mode secret keys of the payment provider.
  ["Stripe live key", /sk_live_[A-Za-z0-9]{16,}/i],
  // Classic personal access tokens.
  ["GitHub token", /ghp_[A-Za-z0-9]{20,}/i],
  // From the end of a begin marker line to an end marker line, across line breaks.
  ["Private key", /PRIVATE KEY-----[\s\S]+?-----END (RSA )?PRIVATE KEY-----/i],
  ["Password literal", /password\s*[:=]\s*\S{6,}/i],
  ["Bearer token", /Bearer\s+[A-Za-z0-9\-_.=]+/i],
];

/**
 * The heads-up line for `input`, or null when no pattern matches. Labels follow the pattern
 * order, not where the matches sit in the text.
 */
export function secretHints(input: string): string | null {
  const labels = SECRET_HINT_PATTERNS.filter(([, pattern]) => pattern.test(input)).map(
    ([label]) => label,
  );
  if (labels.length === 0) return null;
  return `Heads-up: potential secrets detected (${labels.join(", ")}). Redaction runs locally.`;
}
