// An exported time-lapse in Debian's Chromium: a three-clip artwork made by
// the program's own encoder, builder and export (build/tests/media/
// export_sample), loaded in a <video>, sought and drawn.

import { expect, test } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const SAMPLE = fileURLToPath(new URL('../../../build/tests/media/export_sample', import.meta.url));

test('a 30-second export with its end card loads, seeks and draws', async ({ page }) => {
  if (!existsSync(SAMPLE)) throw new Error(`${SAMPLE} is missing: build the program first (scripts/build).`);
  const dir = mkdtempSync(join(tmpdir(), 'brivon-export-'));
  try {
    const file = join(dir, 'Harbour at dusk.mp4');
    execFileSync(SAMPLE, [file, '30', '--card']);
    const bytes = readFileSync(file);
    await page.route('**/exported.mp4', (route) =>
      route.fulfill({ status: 200, contentType: 'video/mp4', body: bytes }),
    );
    await page.goto('/index.html');
    const seen = await page.evaluate(async () => {
      const blob = await (await fetch('/exported.mp4')).blob();
      const video = document.createElement('video');
      video.muted = true;
      const once = (name: string) =>
        new Promise<void>((resolve, reject) => {
          video.addEventListener(name, () => resolve(), { once: true });
          video.addEventListener('error', () => reject(new Error(`video error ${video.error?.code}`)), {
            once: true,
          });
        });
      const loaded = once('loadeddata');
      video.src = URL.createObjectURL(blob);
      await loaded;
      const canvas = document.createElement('canvas');
      canvas.width = 320;
      canvas.height = 180;
      const context = canvas.getContext('2d')!;
      // The share of bright pixels and the mean colour of the picture at t.
      const look = async (t: number) => {
        const sought = once('seeked');
        video.currentTime = t;
        await sought;
        context.drawImage(video, 0, 0, canvas.width, canvas.height);
        const { data } = context.getImageData(0, 0, canvas.width, canvas.height);
        let bright = 0;
        let sum = 0;
        for (let i = 0; i < data.length; i += 4) {
          const grey = (data[i]! + data[i + 1]! + data[i + 2]!) / 3;
          sum += grey;
          if (grey > 150) bright += 1;
        }
        const pixels = data.length / 4;
        return { at: video.currentTime, bright: bright / pixels, mean: sum / pixels };
      };
      return {
        duration: video.duration,
        width: video.videoWidth,
        height: video.videoHeight,
        paint: await look(20),
        card: await look(29.5),
      };
    });
    expect(seen.duration).toBeCloseTo(30, 1);
    expect([seen.width, seen.height]).toEqual([1280, 720]);
    expect(seen.paint.at).toBeCloseTo(20, 0);
    // The painting is light paper with strokes; the card dark with light text.
    expect(seen.paint.mean).toBeGreaterThan(90);
    expect(seen.card.mean).toBeLessThan(60);
    expect(seen.card.bright).toBeGreaterThan(0.005);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
