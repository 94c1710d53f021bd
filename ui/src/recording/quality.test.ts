import { describe, expect, it } from 'vitest';
import { perHour } from './quality';

describe('the size an hour of work makes', () => {
  // 1.2 Mbit/s for 1 + 3599 / 10 = 360.9 s of clip is 54.1 MB; 0.7 Mbit/s, 31.6 MB; 5 Mbit/s, 225.6 MB.
  it.each([
    ['high', '226 MB per hour of work'],
    ['normal', '54 MB per hour of work'],
    ['saver', '32 MB per hour of work'],
  ] as const)('%s: %s', (quality, text) => expect(perHour(quality)).toBe(text));
});
