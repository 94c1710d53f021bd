import { afterEach, describe, expect, it, vi } from 'vitest';
import type { BrivonShell } from './bridge';
import * as commands from './commands';
import { listen } from './events';
import { failureMessage, TIMEOUT_TEXT, webRequest, withTimeout } from './http';
import {
  forgetKeptLibrary,
  LIBRARY_KEY,
  MAX_KEPT_LIBRARY_CHARS,
  readKeptLibrary,
  readMinimizeOnRecord,
  readObject,
  readQuality,
  WINDOWS_KEY,
  writeKeptLibrary,
} from './storage';
import { memoryStorage } from '../../tests/support/storage';

const OUTSIDE = 'Open Brivon from the menu bar or tray.';

function withWindow(value: Partial<Window>) {
  vi.stubGlobal('window', value);
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('outside the shell', () => {
  it('answers the fixed defaults', async () => {
    withWindow({});
    expect(await commands.listTakes()).toEqual([]);
    expect(await commands.listTakes('3f2c7f0e-5b1a-4c1e-9a8e-6a1f2b3c4d5e')).toEqual([]);
    expect(await commands.recordingPreview()).toBeNull();
    expect(await commands.currentRecording()).toBeNull();
    expect(await commands.screenAccessGranted()).toBe(true);
    expect(await commands.requestScreenAccess()).toBe(true);
    expect(await commands.inputAccessGranted()).toBe(true);
    expect(await commands.requestInputAccess()).toBe(true);
    expect(await commands.chooserSession()).toBeNull();
    expect(await commands.checkRecorderUpdate()).toEqual({ currentVersion: '', configured: false, update: null });
    expect(await commands.revealRecording('/x.mp4')).toBeNull();
    expect(await commands.setTrayLabel('00:01')).toBeNull();
    expect(await commands.openWindow()).toBeNull();
  });

  it.each([
    ['list_windows', () => commands.listWindows()],
    ['stop_recording', () => commands.stopRecording(10)],
    ['discard_recording', () => commands.discardRecording()],
    ['sign_message', () => commands.signMessage('x')],
    ['remove_take', () => commands.removeTake('/x.mp4')],
    ['recorder_public_key', () => commands.recorderPublicKey()],
    ['install_recorder_update', () => commands.installRecorderUpdate(() => {})],
  ])('%s fails with the outside-the-shell sentence', async (_name, call) => {
    withWindow({});
    await expect(call()).rejects.toThrow(OUTSIDE);
  });

  it('subscriptions do nothing', () => {
    withWindow({});
    const stop = listen('shortcut', () => {});
    expect(() => stop()).not.toThrow();
  });
});

describe('inside the shell', () => {
  function fakeShell() {
    const calls: Array<[string, unknown]> = [];
    const handlers = new Map<string, (message: { event: string; payload: unknown }) => void>();
    let finishRegistration: () => void = () => {};
    const registered = new Promise<void>((resolve) => (finishRegistration = resolve));
    const shell = {
      label: 'main',
      invoke: async (command: string, args: unknown) => {
        calls.push([command, args]);
        return null;
      },
      listen: async (event: string, handler: (message: { event: string; payload: unknown }) => void) => {
        await registered;
        handlers.set(event, handler);
        return () => handlers.delete(event);
      },
    } as unknown as BrivonShell;
    return { shell, calls, handlers, finishRegistration };
  }

  it('sends exactly the keys given, dropping undefined ones, and rounds the stop seconds', async () => {
    const fake = fakeShell();
    withWindow({ brivonShell: fake.shell });
    await commands.listTakes();
    await commands.listTakes('a');
    await commands.stopRecording(10.4);
    await commands.stopRecording(-3);
    await commands.setRecordingPaused(true, 1200, null);
    await commands.revealRecording('');
    expect(fake.calls).toEqual([
      ['list_takes', {}],
      ['list_takes', { artworkId: 'a' }],
      ['stop_recording', { seconds: 10 }],
      ['stop_recording', { seconds: 0 }],
      ['set_recording_paused', { paused: true, pausedMs: 1200, pausedAt: null }],
    ]);
  });

  it('an unsubscribe before registration completes still removes the listener', async () => {
    const fake = fakeShell();
    withWindow({ brivonShell: fake.shell });
    const seen: unknown[] = [];
    const stop = listen('shortcut', (payload) => seen.push(payload));
    stop();
    fake.finishRegistration();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(fake.handlers.has('shortcut')).toBe(false);
    expect(seen).toEqual([]);
  });
});

describe('the 30-second guard', () => {
  it('fails with the time-out sentence and aborts the signal', async () => {
    vi.useFakeTimers();
    let signal: AbortSignal | undefined;
    const guarded = withTimeout((s) => {
      signal = s;
      return new Promise(() => {});
    });
    const outcome = expect(guarded).rejects.toThrow(TIMEOUT_TEXT);
    vi.advanceTimersByTime(29_999);
    expect(signal?.aborted).toBe(false);
    vi.advanceTimersByTime(1);
    await outcome;
    expect(signal?.aborted).toBe(true);
  });

  it('lets an operation that settles first through and clears its timer', async () => {
    vi.useFakeTimers();
    await expect(withTimeout(async () => 'done')).resolves.toBe('done');
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('web application replies', () => {
  function replying(status: number, body: string) {
    const seen: Array<{ url: string; init: RequestInit | undefined }> = [];
    const shell = {
      label: 'main',
      fetch: async (url: string, init?: RequestInit) => {
        seen.push({ url, init });
        return new Response(body, { status });
      },
    } as unknown as BrivonShell;
    withWindow({ brivonShell: shell });
    return seen;
  }

  it('sends the token and JSON type and answers the data member', async () => {
    const seen = replying(200, '{"data":{"artworks":[]}}');
    expect(await webRequest('/api/library', 'tok')).toEqual({ artworks: [] });
    expect(seen[0]?.url).toBe('http://127.0.0.1:3000/api/library');
    expect(seen[0]?.init?.method).toBe('GET');
    expect(seen[0]?.init?.headers).toEqual({ Authorization: 'Bearer tok', 'content-type': 'application/json' });
    expect(seen[0]?.init?.body).toBeUndefined();
  });

  it.each([
    [409, '{"error":{"message":"That slot is taken."}}', 'That slot is taken.'],
    [400, '{"error":{"message":"Call us\\n\\u202eat once."}}', 'Call us at once.'],
    [400, `{"error":{"message":"${'x'.repeat(900_000)}"}}`, `${'x'.repeat(200)}…`],
    [400, '{"error":{"message":" \\n "}}', 'Something went wrong.'],
    [500, '{"error":{}}', 'Something went wrong.'],
    [502, '<html>Bad gateway</html>', 'Something went wrong.'],
    [401, '', 'Something went wrong.'],
  ])('a %d reply fails with %j', async (status, body, text) => {
    replying(status, body);
    await expect(webRequest('/api/library', 'tok')).rejects.toThrow(text);
    expect(failureMessage(body)).toBe(text);
  });
});

describe('stored settings', () => {
  it.each([
    [{}, 'normal', true, {}],
    [{ 'brivon-recorder-quality': 'saver', 'brivon-recorder-minimize-on-record': 'off' }, 'saver', false, {}],
    [{ 'brivon-recorder-quality': 'SAVER', 'brivon-recorder-minimize-on-record': 'false' }, 'normal', true, {}],
    [{ 'brivon-recorder-quality': 'high' }, 'high', true, {}],
    [{ [WINDOWS_KEY]: '{"a":{"app":"Krita","title":"x"}}' }, 'normal', true, { a: { app: 'Krita', title: 'x' } }],
    [{ [WINDOWS_KEY]: '{not json' }, 'normal', true, {}],
    [{ [WINDOWS_KEY]: '[1,2]' }, 'normal', true, {}],
  ])('%j reads as its defaults where it must', (entries, quality, minimize, windows) => {
    withWindow({ localStorage: memoryStorage(entries) });
    expect(readQuality()).toBe(quality);
    expect(readMinimizeOnRecord()).toBe(minimize);
    expect(readObject(WINDOWS_KEY)).toEqual(windows);
  });
});

describe('the kept library list', () => {
  it('reads back for its own account only, and is forgotten', () => {
    const storage = memoryStorage();
    withWindow({ localStorage: storage });
    writeKeptLibrary('demo-user', [{ id: 'a' }]);
    expect(readKeptLibrary('demo-user')).toEqual([{ id: 'a' }]);
    expect(readKeptLibrary('someone-else')).toBeNull();
    forgetKeptLibrary();
    expect(storage.getItem(LIBRARY_KEY)).toBeNull();
  });

  it.each([
    ['not JSON', '{"owner":"demo-user",'],
    ['no list', '{"owner":"demo-user","artworks":{}}'],
    ['too large', JSON.stringify({ owner: 'demo-user', artworks: ['x'.repeat(MAX_KEPT_LIBRARY_CHARS)] })],
  ])('a stored value that is %s reads as nothing', (_, text) => {
    withWindow({ localStorage: memoryStorage({ [LIBRARY_KEY]: text }) });
    expect(readKeptLibrary('demo-user')).toBeNull();
  });

  it('a list too large to keep replaces the one kept before with nothing', () => {
    const storage = memoryStorage();
    withWindow({ localStorage: storage });
    writeKeptLibrary('demo-user', [{ id: 'a' }]);
    writeKeptLibrary('demo-user', [{ title: 'x'.repeat(MAX_KEPT_LIBRARY_CHARS) }]);
    expect(storage.getItem(LIBRARY_KEY)).toBeNull();
  });
});
