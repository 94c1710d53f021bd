import { describe, expect, it } from 'vitest';
import { fnv1a, generator, hash32, haze, huePair } from './haze';

// The vectors were worked out from the formulas by a separate Python
// program, not by this code.
describe('the placeholder picture', () => {
  it.each([
    ['haze:', 2282751823],
    ['haze:3f2c7f0e-5b1a-4c1e-9a8e-6a1f2b3c4d5e', 502099198],
    ['haze:harbor', 2070907330],
  ])('hashes %s to %d', (text, value) => {
    expect(hash32(text)).toBe(value);
  });

  it('draws the same numbers from the same seed', () => {
    const next = generator(2070907330);
    expect([next(), next(), next()].map((v) => v.toFixed(12))).toEqual([
      '0.274546428351',
      '0.307584142312',
      '0.657886539586',
    ]);
  });

  it.each([
    ['3f2c7f0e-5b1a-4c1e-9a8e-6a1f2b3c4d5e', 4067153572, [150, 188]],
    ['harbor', 1344886219, [236, 276]],
    ['c7e9f1a2-4b6d-4e8f-a0b2-3c4d5e6f7a8b', 844434887, [24, 52]],
  ])('gives %s the hue pair of its FNV-1a hash', (id, hash, pair) => {
    expect(fnv1a(id)).toBe(hash);
    expect(huePair(id)).toEqual(pair);
  });

  it('lays the haze on a grid a quarter of the picture, at least 24 cells a side', () => {
    const picture = haze('harbor', 96, 64);
    expect([picture.gridWidth, picture.gridHeight]).toEqual([24, 24]);
    const pixel = (k: number) => Array.from(picture.grid.slice(k * 4, k * 4 + 4));
    expect(pixel(0)).toEqual([143, 48, 210, 255]);
    expect(pixel(24 * 12 + 12)).toEqual([49, 36, 124, 255]);
    expect(pixel(24 * 24 - 1)).toEqual([58, 37, 132, 255]);
    // The grain's first draw follows the noise table and the three shape draws.
    expect(picture.grain().toFixed(12)).toBe('0.620382140158');
  });

  it('is the same for the same id and differs between ids', () => {
    const a = haze('3f2c7f0e-5b1a-4c1e-9a8e-6a1f2b3c4d5e', 120, 80).grid;
    const again = haze('3f2c7f0e-5b1a-4c1e-9a8e-6a1f2b3c4d5e', 120, 80).grid;
    const other = haze('8d4b2a61-0f3e-4c7d-b5a9-1e2f3a4b5c6d', 120, 80).grid;
    expect(Buffer.from(again).equals(Buffer.from(a))).toBe(true);
    expect(Buffer.from(other).equals(Buffer.from(a))).toBe(false);
  });
});
