// The panel's actions around a recording: record (with the remembered
// window or the picker), start, pause, stop, and what becomes of the stopped
// clip (keep, sync, delete), or of a running one (discard).

import { rememberedMatch } from '../../chooser/rules';
import type { StopFailure } from '../../recording/store';
import type { RecorderError, WindowRecord } from '../../shell/contract';
import { hasCode } from '../../shell/errors';
import type { Core } from '../core';
import type { PickerIntent } from '../picker';
import { TEXT } from '../texts';
import type { ArtworkFlows } from './artworks';

// What the panel says when the recorded window closed: the program's name
// is the first part of the recording's source ("MyPaint · Untitled").
export function windowClosedText(source: string): string {
  const app = source.split(' · ')[0]?.trim();
  return app ? `${app} closed, so the recording stopped.` : 'The recorded window closed, so the recording stopped.';
}

export function recordingFlows(core: Core, artworks: ArtworkFlows) {
  const { backend, nav, dialogs, library, recording, activity, windows, preferences, picker } = core;
  const modeName = () => nav.get().mode.name;

  async function start(artworkId: string, title: string, window: WindowRecord): Promise<void> {
    if (
      recording.get().starting ||
      recording.get().recording ||
      activity.get().save ||
      backend.updaterBlocksRecording()
    ) {
      return;
    }
    const take = core.clipListOf(artworkId).items.length + 1;
    windows.note(artworkId, window);
    nav.setBusy(true);
    nav.clearError();
    try {
      await recording.begin(artworkId, title, window, take, preferences.get().quality, () => {
        dialogs.closeDiscard();
        nav.showArtwork(artworkId);
        nav.setMode({ name: 'recording' });
      });
      if (preferences.get().minimize) void backend.hideWindow();
    } catch (failure) {
      nav.showFailure(failure, TEXT.start);
      if (hasCode(failure, 'window-gone')) void picker.open(artworkId, title, 'record', true);
    } finally {
      nav.setBusy(false);
    }
  }

  const openPicker = (artworkId: string, title: string, intent: PickerIntent) => picker.open(artworkId, title, intent);

  // The picker's window (the picked one, or the one given): remembered when
  // the picker says so, then recorded or only kept for the artwork.
  function useWindow(windowId?: number) {
    const chosen = picker.chosen(windowId);
    if (!chosen) return;
    const { picker: current, window } = chosen;
    nav.clearError();
    windows.note(current.artworkId, window);
    if (current.remember) windows.remember(current.artworkId, window);
    picker.close();
    nav.showArtwork(current.artworkId);
    const name = modeName();
    if (current.intent === 'remember') {
      if (name !== 'recording' && name !== 'stopped') core.toTakes(current.artworkId, current.title);
      return;
    }
    if (name === 'stopped') keepForNewRecording();
    if (modeName() !== 'recording') core.toTakes(current.artworkId, current.title);
    void start(current.artworkId, current.title, window);
  }

  // Records the artwork with its remembered window when that is open, else
  // asks with the picker.
  async function record(artworkId: string): Promise<void> {
    const { recording: running, starting } = recording.get();
    if (running || activity.get().save || starting || backend.updaterBlocksRecording()) return;
    // A new recording keeps the clip just stopped, as Keep would.
    keepForNewRecording();
    const title = core.titleOf(artworkId);
    nav.showArtwork(artworkId);
    dialogs.setMoreOpen(false);
    nav.clearError();
    let listed: WindowRecord[];
    try {
      const answer = await backend.listWindows();
      listed = Array.isArray(answer) ? answer : [];
    } catch {
      nav.setError(TEXT.windows);
      void backend.openWindow();
      return;
    }
    const found = rememberedMatch(listed, backend.readRememberedWindows()[artworkId] ?? null);
    if (!found) {
      void picker.open(artworkId, title, 'record');
      return;
    }
    if (modeName() !== 'recording') core.toTakes(artworkId, title);
    await start(artworkId, title, found);
  }

  async function togglePause(): Promise<void> {
    if (!recording.get().recording) return;
    nav.clearError();
    try {
      await recording.togglePause();
    } catch (failure) {
      nav.showFailure(failure, TEXT.pause);
    }
  }

  async function stop(endedAt?: number): Promise<void> {
    const running = recording.get().recording;
    if (!running || activity.get().save) return;
    nav.clearError();
    nav.showArtwork(running.artworkId);
    nav.setBusy(true);
    try {
      await recording.stop(
        (clip) => {
          library.putTake({
            artworkId: clip.artworkId,
            path: clip.path,
            recordedAt: running.startedAt,
            seconds: clip.seconds,
            sealed: true,
            integrity: 'ok',
            aiUse: '',
            recovered: false,
          });
          dialogs.closeDiscard();
          nav.setMode({ name: 'stopped', ...clip });
          void artworks.loadLibrary();
          void backend.openWindow();
        },
        ({ running: stopped, error }: StopFailure) => {
          nav.showFailure(error, TEXT.stop);
          // A clip that stopped but was not sealed or completed is on disk:
          // the recording is over either way.
          if (hasCode(error, 'seal-failed') || hasCode(error, 'not-finalized') || hasCode(error, 'disk-full')) {
            dialogs.closeDiscard();
            nav.set({ page: 'artwork' });
            core.toTakes(stopped.artworkId, stopped.title);
            void artworks.loadLibrary();
          } else {
            recording.restore(stopped);
          }
        },
        endedAt,
      );
    } finally {
      nav.setBusy(false);
    }
  }

  // The recording ended by itself: its window closed (credited up to that
  // moment, then sealed as any stop) or the disk filled. The panel comes
  // forward and says why.
  async function endedByItself(payload: unknown): Promise<void> {
    if (!payload || typeof payload !== 'object') return;
    const { code, endedAt } = payload as Partial<Record<keyof RecorderError, unknown>>;
    const running = recording.get().recording;
    if (!running) return;
    if (code === 'window-closed') {
      await stop(typeof endedAt === 'number' && Number.isFinite(endedAt) ? endedAt : undefined);
      nav.setError(windowClosedText(running.source));
    } else if (code === 'disk-full') {
      await stop();
    }
  }

  function keepStopped() {
    const mode = nav.get().mode;
    if (mode.name !== 'stopped') return;
    nav.showArtwork(mode.artworkId);
    nav.setHighlight(mode.path);
    core.toTakes(mode.artworkId, mode.title);
    nav.showNotice('Kept on this computer');
  }

  // Before a new recording: the stopped clip stays on this computer, as Keep
  // would leave it, and the panel says so; the page shown stays.
  function keepForNewRecording() {
    const mode = nav.get().mode;
    if (mode.name !== 'stopped') return;
    nav.setHighlight(mode.path);
    core.toTakes(mode.artworkId, mode.title);
    nav.showNotice('Kept on this computer');
  }

  function syncStopped() {
    const mode = nav.get().mode;
    if (mode.name !== 'stopped') return;
    artworks.queueSync(mode.artworkId);
    nav.showArtwork(mode.artworkId);
    nav.setHighlight(mode.path);
    core.toTakes(mode.artworkId, mode.title);
    nav.showNotice('Syncing to cloud');
  }

  // Deletes the stopped clip, or discards the running recording.
  async function confirmDiscard(): Promise<void> {
    const mode = nav.get().mode;
    if (mode.name === 'stopped') {
      if (await artworks.removeTake(mode.path)) {
        dialogs.closeDiscard();
        nav.showArtwork(mode.artworkId);
        core.toTakes(mode.artworkId, mode.title);
        nav.showNotice('Clip deleted');
      }
      return;
    }
    if (!recording.get().recording) return;
    nav.clearError();
    nav.setBusy(true);
    try {
      await recording.discard((running) => {
        dialogs.closeDiscard();
        nav.showArtwork(running.artworkId);
        core.toTakes(running.artworkId, running.title);
        nav.showNotice('Clip deleted');
      });
      void artworks.loadLibrary();
    } catch (failure) {
      nav.showFailure(failure, TEXT.discard);
    } finally {
      nav.setBusy(false);
    }
  }

  return {
    start,
    openPicker,
    useWindow,
    record,
    togglePause,
    stop,
    endedByItself,
    keepStopped,
    keepForNewRecording,
    syncStopped,
    confirmDiscard,
  };
}

export type RecordingFlows = ReturnType<typeof recordingFlows>;
