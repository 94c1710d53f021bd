// Every text colour reads at 4.5:1 or more on every surface it is drawn on
// (the WCAG AA ratio for small text).
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';

const tokens = readFileSync(new URL('./tokens.css', import.meta.url), 'utf8');
const root = tokens.slice(tokens.indexOf(':root {'), tokens.indexOf('}', tokens.indexOf(':root {')));

function colour(name: string): string {
  const found = new RegExp(`--${name}:\\s*(#[0-9a-f]{6});`, 'i').exec(root);
  if (!found?.[1]) throw new Error(`no colour --${name}`);
  return found[1];
}

function luminance(hex: string): number {
  const channel = (at: number) => {
    const c = parseInt(hex.slice(at, at + 2), 16) / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(1) + 0.7152 * channel(3) + 0.0722 * channel(5);
}

const contrast = (a: string, b: string) => {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x) as [number, number];
  return (hi + 0.05) / (lo + 0.05);
};

describe('text contrast', () => {
  const surfaces = ['bg', 'surface-1', 'surface-2', 'surface-3'];
  it.each(['text', 'text-2', 'text-3'])('--%s on every surface', (text) => {
    for (const surface of surfaces) {
      expect(contrast(colour(text), colour(surface)), `--${text} on --${surface}`).toBeGreaterThanOrEqual(4.5);
    }
  });
});
