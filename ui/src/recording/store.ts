// The one recording this page knows of: starting it, pausing and resuming,
// stopping it into a clip, discarding it, and its live picture. The panel
// decides what the page shows around these actions; this store only keeps
// the recording's own state in step with the backend.

import type { RecordingRecord, WindowRecord } from '../shell/contract';
import { onBeat } from '../state/beat';
import { createState, effect } from '../state/store';
import type { ActivityStore } from './activity';
import { elapsedMs, type Clock } from './clock';

// Capture options this build always records with.
export const CAPTURE_OPTIONS = { microphone: false, systemAudio: false, showsCursor: true } as const;

export interface RecordingBackend {
  startRecording(args: {
    artworkId: string;
    windowId: number;
    microphone: boolean;
    systemAudio: boolean;
    showsCursor: boolean;
    quality: string;
    title: string;
    source: string;
    shot: string | null;
    take: number;
    startedAt: number;
  }): Promise<string>;
  setRecordingPaused(paused: boolean, pausedMs: number, pausedAt: number | null): Promise<null>;
  stopRecording(seconds: number): Promise<string>;
  discardRecording(): Promise<null>;
  recordingPreview(): Promise<string | null>;
  // Whether the page's window is on screen; a failure counts as yes.
  panelVisible(): Promise<boolean>;
  // Resolves once the picture is fetched and decoded.
  pictureReady(source: string): Promise<void>;
  inShell(): boolean;
  now(): number;
}

export interface RecordingState {
  recording: RecordingRecord | null;
  // A start is under way.
  starting: boolean;
  // The file of the clip being made or just made.
  clipPath: string | null;
  discarding: boolean;
  // The live picture of the recorded window.
  preview: string | null;
}

// The window's label: the application, then the title when there is one.
export const sourceOf = (window: Pick<WindowRecord, 'app' | 'title'>) =>
  window.title ? `${window.app} · ${window.title}` : window.app;

// The clip just stopped, until the person keeps, syncs or deletes it.
export interface StoppedClip {
  artworkId: string;
  title: string;
  take: number;
  seconds: number;
  path: string;
}

export interface StopFailure {
  running: RecordingRecord;
  seconds: number;
  error: unknown;
}

export function createRecordingStore(backend: RecordingBackend, activity: ActivityStore, clock: Clock) {
  const state = createState<RecordingState>({
    recording: null,
    starting: false,
    clipPath: null,
    discarding: false,
    preview: null,
  });
  const ticking = (recording: RecordingRecord | null) => recording !== null && recording.pausedAt === null;

  return {
    get: state.get,
    subscribe: state.subscribe,

    // A recording the backend already runs, taken over as it is.
    adopt(running: RecordingRecord) {
      state.set({ recording: running });
    },

    // Starts recording the window. started runs as the recording appears,
    // in the same turn, so that nothing shows the one without the other;
    // a failure is the backend's.
    async begin(
      artworkId: string,
      title: string,
      window: WindowRecord,
      take: number,
      quality: string,
      started: () => void = () => {},
    ): Promise<void> {
      const record: RecordingRecord = {
        artworkId,
        title,
        source: sourceOf(window),
        shot: window.thumbnail || null,
        take,
        startedAt: backend.now(),
        pausedMs: 0,
        pausedAt: null,
      };
      state.set({ starting: true });
      try {
        const path = await backend.startRecording({
          artworkId,
          windowId: window.id,
          ...CAPTURE_OPTIONS,
          quality,
          title: record.title,
          source: record.source,
          shot: record.shot,
          take: record.take,
          startedAt: record.startedAt,
        });
        started();
        state.set({ clipPath: typeof path === 'string' ? path : null, recording: record });
        clock.touch();
      } finally {
        state.set({ starting: false });
      }
    },

    async togglePause(): Promise<void> {
      const running = state.get().recording;
      if (!running) return;
      const at = backend.now();
      const next: RecordingRecord =
        running.pausedAt === null
          ? { ...running, pausedAt: at }
          : { ...running, pausedMs: running.pausedMs + (at - running.pausedAt), pausedAt: null };
      await backend.setRecordingPaused(next.pausedAt !== null, next.pausedMs, next.pausedAt);
      const current = state.get().recording;
      if (current) state.set({ recording: { ...next, title: current.title } });
      clock.touch();
    },

    // Stops the recording into its clip, showing the save's progress. The
    // outcome's handler runs as the save's progress goes, in the same turn.
    // After a failure the recording is gone from here; failed may put it
    // back with restore.
    // endedAt: when the recording ended by itself (its window closed), so
    // that only the time until then is credited.
    async stop(
      saved: (clip: StoppedClip) => void,
      failed: (failure: StopFailure) => void,
      endedAt?: number,
    ): Promise<void> {
      const running = state.get().recording;
      if (!running || activity.get().save) return;
      const now = backend.now();
      const seconds = elapsedMs(running, endedAt !== undefined ? Math.min(endedAt, now) : now) / 1000;
      state.set({ recording: null });
      activity.set('save', {
        artworkId: running.artworkId,
        seconds,
        phase: 'save',
        done: 0,
        total: 0,
        bytes: 0,
        outputSeconds: 0,
        startedAt: backend.now(),
      });
      let path: string;
      try {
        path = await backend.stopRecording(seconds);
      } catch (error) {
        failed({ running, seconds, error });
        activity.set('save', null);
        return;
      }
      saved({ artworkId: running.artworkId, title: running.title, take: running.take, seconds, path });
      activity.set('save', null);
      state.set({ clipPath: path });
    },

    // Puts back a recording whose stop failed but which still runs.
    restore(running: RecordingRecord) {
      state.set({ recording: running });
    },

    // Discards the recording; discarded runs as it goes, in the same turn.
    // A failure is the backend's.
    async discard(discarded: (running: RecordingRecord) => void): Promise<void> {
      const running = state.get().recording;
      if (!running) return;
      state.set({ discarding: true });
      try {
        await backend.discardRecording();
        discarded(running);
        state.set({ recording: null });
      } finally {
        state.set({ discarding: false });
      }
    },

    retitle(artworkId: string, title: string) {
      const running = state.get().recording;
      if (running?.artworkId === artworkId) state.set({ recording: { ...running, title } });
    },

    // While a recording runs: the clock ticks on the page's beat, and before
    // each beat, while the page is visible, the live picture is asked for
    // and decoded, so that a new one shows together with the clock and the
    // page is drawn once for both. The last picture stays through a pause;
    // a new recording starts blank.
    watch(): () => void {
      const stopClock = effect(
        [state],
        () => ticking(state.get().recording),
        (on) => clock.run(on),
      );
      const key = () => {
        const recording = state.get().recording;
        return recording ? `${recording.artworkId}:${recording.startedAt}` : '';
      };
      // The decoded picture waiting for the beat; the picture text last
      // decoded, so that one answered again is not decoded again.
      let waiting: string | null = null;
      let decoded: string | null = null;
      const stopReset = effect([state], key, () => {
        waiting = null;
        decoded = null;
        state.set({ preview: null });
      });
      const stopPoll = effect(
        [state],
        () => (ticking(state.get().recording) && backend.inShell() ? key() : ''),
        (running) => {
          if (!running) return;
          let live = true;
          const fetchPicture = async () => {
            if (!(await backend.panelVisible())) return;
            const image = await backend.recordingPreview().catch(() => null);
            // The backend answers with its latest picture until the window
            // draws again.
            if (!live || typeof image !== 'string' || !image || image === decoded) return;
            try {
              await backend.pictureReady(image);
            } catch {
              return; // a picture that does not decode is skipped; the next beat tries again
            }
            if (live) {
              decoded = image;
              waiting = image;
            }
          };
          const show = () => {
            if (waiting === null) return;
            state.set({ preview: waiting });
            waiting = null;
          };
          // Asked at once too, as the backend makes pictures only while they
          // are asked for: the first one is then ready for the first beat.
          void fetchPicture();
          const stopBeat = onBeat(show, fetchPicture);
          return () => {
            live = false;
            stopBeat();
          };
        },
      );
      return () => {
        stopPoll();
        stopReset();
        stopClock();
        clock.run(false);
      };
    },
  };
}

export type RecordingStore = ReturnType<typeof createRecordingStore>;
