import { afterEach, describe, expect, it, vi } from 'vitest';
import { memoryStorage } from '../../tests/support/storage';
import { clipLinks } from './records';

const A = 'a1b2c3d4-0000-4000-8000-000000000001';
const UP = '6fa459ea-ee8a-4ca4-894e-db77e160355e';
const OTHER = '1b4e28ba-2fa1-41d2-883f-0016d3cca427';
const segments = [{ source: `segment-${UP}.mp4`, recordedAt: '2026-05-01T10:00:00Z', seconds: 30 }];
const key = (device: string, artwork: string, clip: string) => `brivon-recorder-transfer:${device}:${artwork}:${clip}`;

afterEach(() => vi.unstubAllGlobals());

describe('links between local clips and uploaded segments', () => {
  it('takes the sync record and the transfers whose segment was uploaded', () => {
    vi.stubGlobal('window', {
      localStorage: memoryStorage({
        [key('dev1', A, '1700.mp4')]: JSON.stringify({ segmentId: UP.toUpperCase(), manifest: '{}' }),
        [key('dev1', A, '1800.mp4')]: JSON.stringify({ segmentId: OTHER }),
        [key('dev1', 'another-artwork', '1900.mp4')]: JSON.stringify({ segmentId: UP }),
        [key('dev1', A, 'broken.mp4')]: '{not json',
        [key('dev1', A, 'huge.mp4')]: JSON.stringify({ segmentId: UP, pad: 'x'.repeat(70_000) }),
      }),
    });
    const record = { status: 'done', linked: [{ name: '1600.mp4', segmentId: OTHER }, { bad: true } as never] };
    expect(clipLinks(A, record, segments)).toEqual([
      { name: '1600.mp4', segmentId: OTHER },
      { name: '1700.mp4', segmentId: UP.toUpperCase() },
    ]);
  });

  it('gives none without a record or storage', () => {
    vi.stubGlobal('window', {
      get localStorage(): Storage {
        throw new Error('blocked');
      },
    });
    expect(clipLinks(A, undefined, segments)).toEqual([]);
  });
});
