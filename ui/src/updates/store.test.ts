import { describe, expect, it } from 'vitest';
import type { UpdateCheck, UpdateProgress } from '../shell/contract';
import { blockedReason, downloadPercent, statusText } from './rules';
import { blocksRecording, createUpdateStore, INITIAL_UPDATE_STATE, isLocked, type UpdateState } from './store';

// A backend whose answers the test hands out one at a time.
function controlled() {
  let settleCheck: { resolve: (value: UpdateCheck) => void; reject: (error: unknown) => void } | undefined;
  let settleInstall: { resolve: (value: null) => void; reject: (error: unknown) => void } | undefined;
  let progress: ((p: UpdateProgress) => void) | undefined;
  let checks = 0;
  let installs = 0;
  let cancels = 0;
  const store = createUpdateStore({
    check: () =>
      new Promise<UpdateCheck>((resolve, reject) => {
        checks += 1;
        settleCheck = { resolve, reject };
      }),
    install: (onProgress) =>
      new Promise<null>((resolve, reject) => {
        installs += 1;
        progress = onProgress;
        settleInstall = { resolve, reject };
      }),
    cancel: async () => {
      cancels += 1;
      settleInstall?.reject('The update download was cancelled.');
      return null;
    },
  });
  return {
    store,
    check: () => settleCheck!,
    install: () => settleInstall!,
    progress: (p: UpdateProgress) => progress!(p),
    counts: () => ({ checks, installs }),
    cancels: () => cancels,
  };
}

const AVAILABLE: UpdateCheck = {
  currentVersion: '0.1.0',
  configured: true,
  update: { version: '0.2.0', notes: 'Smoother brushes.' },
};
const none = () => null;

async function availableStore() {
  const c = controlled();
  const checked = c.store.check();
  c.check().resolve(AVAILABLE);
  await checked;
  return c;
}

describe('update store', () => {
  it('starts idle and empty', () => {
    expect(
      createUpdateStore({ check: async () => AVAILABLE, install: async () => null, cancel: async () => null }).get(),
    ).toEqual({
      phase: 'idle',
      version: '',
      update: null,
      error: '',
      downloaded: 0,
      total: null,
    });
  });

  it.each([
    [{ currentVersion: '0.1.0', configured: false, update: null }, 'unconfigured'],
    [{ currentVersion: '0.1.0', configured: true, update: null }, 'current'],
    [AVAILABLE, 'available'],
  ] as const)('a check answered %j ends %s', async (answer, phase) => {
    const c = controlled();
    const checked = c.store.check();
    expect(c.store.get().phase).toBe('checking');
    c.check().resolve(answer);
    await checked;
    expect(c.store.get()).toMatchObject({ phase, version: '0.1.0', update: answer.update });
  });

  it.each([
    [
      'Updates could not be checked. Check your connection and try again.',
      'Updates could not be checked. Check your connection and try again.',
    ],
    [new Error('The updater is busy.'), 'The updater is busy.'],
    ['', 'Updates could not be checked. Try again.'],
    [42, 'Updates could not be checked. Try again.'],
  ])('a failed check shows %j as %j', async (failure, text) => {
    const c = controlled();
    const checked = c.store.check();
    c.check().reject(failure);
    await checked;
    expect(c.store.get()).toMatchObject({ phase: 'error', error: text });
  });

  it('ignores a check while one runs', async () => {
    const c = controlled();
    void c.store.check();
    void c.store.check();
    expect(c.counts().checks).toBe(1);
  });

  it('follows the backend through download and install to the restart', async () => {
    const c = await availableStore();
    const installing = c.store.install(none);
    expect(c.store.get()).toMatchObject({ phase: 'downloading', downloaded: 0, total: null, error: '' });
    c.progress({ phase: 'downloading', downloaded: 512, total: 2048 });
    expect(statusText(c.store.get())).toBe('Downloading update · 25%');
    c.progress({ phase: 'installing', downloaded: 2048, total: 2048 });
    expect(statusText(c.store.get())).toBe('Installing update…');
    // Nothing else starts meanwhile: no second install, no new check.
    void c.store.install(none);
    void c.store.check();
    expect(c.counts()).toEqual({ checks: 1, installs: 1 });
    c.install().resolve(null);
    await installing;
    expect(c.store.get().phase).toBe('restarting');
    expect(isLocked(c.store.get())).toBe(true);
  });

  it('goes back to available with the backend sentence after a failed install', async () => {
    const c = await availableStore();
    const installing = c.store.install(none);
    c.progress({ phase: 'downloading', downloaded: 10, total: null });
    expect(statusText(c.store.get())).toBe('Downloading update…');
    c.install().reject('The update could not be downloaded or verified. Try again.');
    await installing;
    expect(c.store.get()).toMatchObject({
      phase: 'available',
      error: 'The update could not be downloaded or verified. Try again.',
    });
    // A retry needs no new check.
    void c.store.install(none);
    expect(c.counts()).toEqual({ checks: 1, installs: 2 });
  });

  it('a cancelled download goes back to available without an error, and only a download can be cancelled', async () => {
    const c = await availableStore();
    await c.store.cancel();
    expect(c.cancels()).toBe(0);
    const installing = c.store.install(none);
    c.progress({ phase: 'downloading', downloaded: 10, total: 100 });
    // A recording may start while it downloads; not while it installs.
    expect(isLocked(c.store.get())).toBe(true);
    expect(blocksRecording(c.store.get())).toBe(false);
    await c.store.cancel();
    await installing;
    expect(c.cancels()).toBe(1);
    expect(c.store.get()).toMatchObject({ phase: 'available', error: '' });

    // The install step cannot be stopped.
    const again = c.store.install(none);
    c.progress({ phase: 'installing', downloaded: 100, total: 100 });
    expect(blocksRecording(c.store.get())).toBe(true);
    await c.store.cancel();
    expect(c.cancels()).toBe(1);
    c.install().reject('The update could not be installed. Try again.');
    await again;
    expect(c.store.get()).toMatchObject({ phase: 'available', error: 'The update could not be installed. Try again.' });
  });

  it('shows the blocked reason instead of installing', async () => {
    const c = await availableStore();
    await c.store.install(() => 'Stop recording before updating. Paused recordings must also be stopped.');
    expect(c.counts().installs).toBe(0);
    expect(c.store.get()).toMatchObject({
      phase: 'available',
      error: 'Stop recording before updating. Paused recordings must also be stopped.',
    });
  });

  it('installs nothing before an update is known', async () => {
    const c = controlled();
    await c.store.install(none);
    expect(c.counts().installs).toBe(0);
    expect(c.store.get().phase).toBe('idle');
  });
});

describe('update view texts', () => {
  const at = (change: Partial<UpdateState>): UpdateState => ({ ...INITIAL_UPDATE_STATE, ...change });

  it.each([
    [at({}), 'Check for a new version of Brivon Kelmar.'],
    [at({ phase: 'checking' }), 'Checking for updates…'],
    [at({ phase: 'current' }), 'You’re up to date.'],
    [at({ phase: 'unconfigured' }), 'Updates aren’t configured in this build.'],
    [at({ phase: 'available', update: { version: '0.2.0', notes: null } }), 'Version 0.2.0 is available.'],
    [at({ phase: 'downloading', downloaded: 5, total: null }), 'Downloading update…'],
    [at({ phase: 'downloading', downloaded: 5, total: 0 }), 'Downloading update…'],
    [at({ phase: 'downloading', downloaded: 1, total: 3 }), 'Downloading update · 33%'],
    [at({ phase: 'downloading', downloaded: 9, total: 3 }), 'Downloading update · 100%'],
    [at({ phase: 'installing' }), 'Installing update…'],
    [at({ phase: 'restarting' }), 'Restarting Brivon…'],
    [at({ phase: 'error' }), 'Couldn’t check for updates.'],
  ])('%j reads %s', (state, text) => {
    expect(statusText(state)).toBe(text);
  });

  it('rounds the percentage to a whole number', () => {
    expect(downloadPercent({ downloaded: 995, total: 1000 })).toBe(100);
    expect(downloadPercent({ downloaded: 994, total: 1000 })).toBe(99);
  });

  it('names the first reason that holds an update back', () => {
    const all = { recording: true, processingOrSyncing: true, stoppedClip: true, actionPending: true };
    expect(blockedReason(all)).toBe('Stop recording before updating. Paused recordings must also be stopped.');
    expect(blockedReason({ ...all, recording: false })).toBe(
      'Wait for processing and syncing to finish before updating.',
    );
    expect(blockedReason({ ...all, recording: false, processingOrSyncing: false })).toBe(
      'Keep, sync or delete the stopped clip before updating.',
    );
    expect(
      blockedReason({ recording: false, processingOrSyncing: false, stoppedClip: false, actionPending: true }),
    ).toBe('Finish the current action before updating.');
    expect(
      blockedReason({ recording: false, processingOrSyncing: false, stoppedClip: false, actionPending: false }),
    ).toBe(null);
  });
});
