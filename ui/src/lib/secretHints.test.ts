import { describe, expect, it } from "vitest";

import { secretHints } from "./secretHints";

const heads = (labels: string) =>
  `Heads-up: potential secrets detected (${labels}). Redaction runs locally.`;

const PEM_BODY = "MIIEowIBAAKCAQEAu1SU1LfVLPHCozMxH2Mo4lgOEePzNm0tRgeLezV6ffAt0gun";

describe("secretHints", () => {
  it.each([
    ["AWS secret in a key-value line", "aws_secret_access_key = wJalrXUtnFEMI/K7MDENG+bPxRfiCY", "AWS key-like"],
    ["any key= with a long value", "KEY:abcdefghijklmnopqrst", "AWS key-like"],
    ["Stripe live key", "charge with sk_live_4eC39HqLyjWDarjt", "Stripe live key"],
    ["GitHub classic token", "token ghp_16C7e42F292c6912E7710c838347Ae178B4a", "GitHub token"],
    ["RSA key block", `-----BEGIN RSA PRIVATE KEY-----\n${PEM_BODY}\n-----END RSA PRIVATE KEY-----`, "Private key"],
    ["PKCS#8 key block", `-----BEGIN PRIVATE KEY-----\n${PEM_BODY}\n-----END PRIVATE KEY-----`, "Private key"],
    ["password literal", "password: hunter22", "Password literal"],
    ["bearer, any case", "authorization: bearer abc.def-ghi_=", "Bearer token"],
  ])("%s gives %s", (_name, input, label) => {
    expect(secretHints(input)).toBe(heads(label));
  });

  it.each([
    ["a key value of 19 characters", "key=abcdefghijklmnopqrs"],
    ["a test-mode Stripe key", "sk_test_4eC39HqLyjWDarjtT1zdp7dc"],
    ["a Stripe live key of 15 characters", "sk_live_4eC39HqLyjWDarj"],
    ["a GitHub token of 19 characters", "ghp_16C7e42F292c6912E77"],
    ["markers with nothing between", "-----BEGIN PRIVATE KEY----------END PRIVATE KEY-----"],
    ["an OpenSSH end marker", `-----BEGIN OPENSSH PRIVATE KEY-----\n${PEM_BODY}\n-----END OPENSSH PRIVATE KEY-----`],
    ["a five-character password", "password = abcde"],
    ["Bearer with nothing after it", "Bearer "],
    ["plain prose", "the river walked quietly through the village"],
    ["an empty text", ""],
  ])("%s gives nothing", (_name, input) => {
    expect(secretHints(input)).toBeNull();
  });

  it("lists labels in pattern order, not in the order they appear in the text", () => {
    const input = "Authorization: Bearer abc.def\nlater: ghp_16C7e42F292c6912E7710c838347Ae178B4a";
    expect(secretHints(input)).toBe(heads("GitHub token, Bearer token"));
  });

  it("lists every label once when all six match", () => {
    const input = [
      "password = hunter22hunter22",
      "Bearer abc",
      `-----BEGIN RSA PRIVATE KEY-----\n${PEM_BODY}\n-----END RSA PRIVATE KEY-----`,
      "ghp_16C7e42F292c6912E7710c838347Ae178B4a ghp_16C7e42F292c6912E7710c838347Ae178B4b",
      "sk_live_4eC39HqLyjWDarjt",
      "secret_key: wJalrXUtnFEMI/K7MDENG+bPxRfiCY",
    ].join("\n");
    expect(secretHints(input)).toBe(
      heads("AWS key-like, Stripe live key, GitHub token, Private key, Password literal, Bearer token"),
    );
  });
});
