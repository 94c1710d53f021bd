// The quality presets as the page names them, and what an hour of work
// costs on disk at each.

import { sizeText } from '../shell/format';
import type { Quality } from '../shell/storage';

// bitRate is the rate the recorder encodes clips at for the preset.
// In the order the quality menu lists them.
export const QUALITIES: Record<Quality, { name: string; short: string; bitRate: number }> = {
  high: { name: 'High', short: 'High', bitRate: 5_000_000 },
  normal: { name: 'Normal', short: 'Norm', bitRate: 1_200_000 },
  saver: { name: 'Saver', short: 'Save', bitRate: 700_000 },
};

// Seconds of clip an hour of work makes: clips keep the first second in
// real time, then one second for every ten seconds of work.
export const CLIP_SECONDS_PER_HOUR = 1 + (3600 - 1) / 10;

export const perHour = (quality: Quality) =>
  `${sizeText(Math.round((QUALITIES[quality].bitRate / 8) * CLIP_SECONDS_PER_HOUR))} per hour of work`;
