import { afterEach, describe, expect, it, vi } from 'vitest';
import { takePicture } from './pictureCache';

afterEach(() => vi.unstubAllGlobals());

describe('shared pictures', () => {
  it('fetches an address once for all who show it, and releases it after the last', async () => {
    const fetched: string[] = [];
    const revoked: string[] = [];
    let made = 0;
    vi.stubGlobal('window', {
      brivonShell: {
        fetch: async (url: string, init: RequestInit) => {
          fetched.push(`${url} ${(init.headers as Record<string, string>).Authorization}`);
          return new Response(new Uint8Array([1, 2, 3]), { status: url.endsWith('missing') ? 404 : 200 });
        },
      },
    });
    vi.stubGlobal('URL', { createObjectURL: () => `blob:${++made}`, revokeObjectURL: (u: string) => revoked.push(u) });

    const first = takePicture('http://web/p.png', 't');
    const second = takePicture('http://web/p.png', 't');
    expect(await first.url).toBe('blob:1');
    expect(await second.url).toBe('blob:1');
    expect(fetched).toEqual(['http://web/p.png Bearer t']);
    first.release();
    first.release();
    await Promise.resolve();
    expect(revoked).toEqual([]);
    second.release();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(revoked).toEqual(['blob:1']);

    // Gone, so a new showing fetches again; a failure is not kept either.
    expect(await takePicture('http://web/p.png', 't').url).toBe('blob:2');
    await expect(takePicture('http://web/missing', 't').url).rejects.toThrow();
    await new Promise((resolve) => setTimeout(resolve, 0));
    await expect(takePicture('http://web/missing', 't').url).rejects.toThrow();
    expect(fetched.filter((f) => f.includes('missing'))).toHaveLength(2);
  });
});
