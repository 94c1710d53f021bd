import { afterEach, describe, expect, it, vi } from 'vitest';
import { memoryStorage } from '../../tests/support/storage';
import { changeSyncRecord, clipLinks, readSyncRecords } from './records';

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

describe('sync record changes', () => {
  const storage = () =>
    memoryStorage({
      'brivon-recorder-uploads': JSON.stringify({
        b: { status: 'done' },
        [A]: {
          status: 'failed',
          message: 'No.',
          takes: ['1.mp4'],
          counted: ['1.mp4'],
          linked: [{ name: '1.mp4', segmentId: UP }],
        },
      }),
    });

  it('queues again keeping the lists and dropping the message; other records keep their place', () => {
    vi.stubGlobal('window', { localStorage: storage() });
    const records = changeSyncRecord(A, { status: 'queued', title: 'Harbour' }, 5);
    expect(Object.keys(records)).toEqual(['b', A]);
    expect(records[A]).toEqual({
      status: 'queued',
      title: 'Harbour',
      takes: ['1.mp4'],
      counted: ['1.mp4'],
      linked: [{ name: '1.mp4', segmentId: UP }],
      at: 5,
    });
    expect(readSyncRecords()).toEqual(records);
  });

  it.each([
    [
      'an accepted clip keeps the status and adds its link once',
      {
        counted: ['2.mp4', '1.mp4'],
        linked: [
          { name: '2.mp4', segmentId: OTHER },
          { name: '1.mp4', segmentId: UP },
        ],
      },
      {
        status: 'failed',
        message: 'No.',
        counted: ['1.mp4', '2.mp4'],
        linked: [
          { name: '1.mp4', segmentId: UP },
          { name: '2.mp4', segmentId: OTHER },
        ],
      },
    ],
    [
      'done adds what was sent and has no message',
      { status: 'done' as const, takes: ['2.mp4'] },
      { status: 'done', takes: ['1.mp4', '2.mp4'] },
    ],
    [
      'failed keeps the lists with the new message',
      { status: 'failed' as const, message: 'Yes.' },
      { status: 'failed', message: 'Yes.', counted: ['1.mp4'] },
    ],
  ])('%s', (_name, change, expected) => {
    vi.stubGlobal('window', { localStorage: storage() });
    const record = changeSyncRecord(A, change, 9)[A]!;
    expect(record).toMatchObject({ ...expected, at: 9 });
    if (expected.status !== 'failed') expect(record.message).toBeUndefined();
  });
});
