import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { canonicalText, manifestText, MANIFEST_NUMBER_TEXT, type ManifestInput, type ManifestValue } from './manifest';

// The vectors the stand-in server's verifier and the backend's signer read too.
const vectors = JSON.parse(
  readFileSync(new URL('../../../tools/devserver/test-vectors/manifest.json', import.meta.url), 'utf8'),
) as {
  canonical: { name: string; value: Record<string, ManifestValue>; text?: string; error?: string }[];
  manifests: { name: string; input: ManifestInput; text: string }[];
};

describe('canonical manifest text', () => {
  it.each(vectors.canonical)('$name', ({ value, text, error }) => {
    if (error !== undefined) expect(() => canonicalText(value)).toThrow(error);
    else expect(canonicalText(value)).toBe(text);
  });

  it.each(vectors.manifests)('$name', ({ input, text }) => {
    expect(manifestText(input)).toBe(text);
  });

  it('refuses a length that is no number at all rather than writing it', () => {
    expect(() => canonicalText({ n: Number.NaN })).toThrow(MANIFEST_NUMBER_TEXT);
  });
});
