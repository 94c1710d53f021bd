// What the chooser shows when the page is previewed in a plain browser.

import { settings } from '../settings';
import type { ChooserSession, WindowRecord } from '../shell/contract';

export const SAMPLE_SESSION: ChooserSession = {
  artworkId: 'harbor',
  title: 'Harbor study',
  rememberedApp: 'Clip Studio Paint',
  rememberedTitle: 'Harbor study.clip',
  select: false,
};

function hostOf(origin: string): string {
  try {
    return new URL(origin).hostname;
  } catch {
    return origin;
  }
}

const sample = (id: number, app: string, title: string, width: number, height: number): WindowRecord => ({
  id,
  app,
  title,
  width,
  height,
  thumbnail: '',
});

export const SAMPLE_WINDOWS: WindowRecord[] = [
  sample(1, 'Clip Studio Paint', 'Harbor study.clip', 1420, 900),
  sample(2, 'Clip Studio Paint', 'Materials', 1420, 900),
  sample(3, 'Adobe Photoshop', 'harbor-study.psd', 1920, 1080),
  sample(4, 'Krita', 'night-market.kra', 1600, 1000),
  sample(5, 'Figma', 'Brivon — Library', 1440, 900),
  sample(6, 'Safari', hostOf(settings.webOrigin), 1280, 800),
];

export const SAMPLE_PICKED = 1;
