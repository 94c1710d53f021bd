// A scripted window.brivonShell for page tests: it answers the backend's
// commands the way the desktop program does (its texts, its results, its
// "save" progress while a clip is completed), keeps every call for the test
// to read, and passes outside requests to the page's own fetch. Syncing is
// real against the stand-in: the device key is a WebCrypto P-256 pair, each
// clip a small MP4-headed file, and the upload a multipart POST with the
// backend's progress, reply handling and sentences.

import type { Page } from '@playwright/test';
import type { CommandName, Commands, RecordingRecord, TakeEntry, WindowRecord } from '../../src/shell/contract';

export type ScriptedWindow = WindowRecord;

export interface ShellScript {
  windows?: ScriptedWindow[];
  screenAccess?: boolean | boolean[];
  // Windows that close between listing and starting.
  goneWindows?: number[];
  takes?: TakeEntry[];
  recording?: RecordingRecord;
  // The window the page runs in: "main" (the panel) or "chooser".
  label?: string;
  // What chooser_session answers.
  chooserSession?: unknown;
  // list_windows fails with this text while it is set.
  listFailure?: string;
  // Whether a tray shows the icon (desktop_facts); shown unless said.
  trayShown?: boolean;
  // The build's time-stamping authority (set_time_stamps); none unless said.
  timeStampAuthority?: string;
  // Preview pictures recording_preview answers in turn.
  previews?: string[];
  update?: UpdateScript;
}

// The updater: what a check answers, and how an install goes: progress
// events of the given chunk sizes, then a failure text or the restart (a
// call that never answers).
export interface UpdateScript {
  check?: { currentVersion: string; configured: boolean; update: { version: string; notes: string | null } | null };
  chunks?: number[];
  announced?: boolean;
  failure?: string;
  chunkMs?: number;
}

export interface Call {
  command: string;
  args: Record<string, unknown>;
}

// What the fake answers for each command of the contract; a command it
// does not know is refused as the backend refuses one.
type Handlers = {
  [K in CommandName]?: (args: Commands[K]['args']) => Commands[K]['answer'] | Promise<Commands[K]['answer']>;
};

function install(script: ShellScript) {
  const calls: Call[] = [];
  const listeners = new Map<string, Set<(event: { event: string; payload: unknown }) => void>>();
  const state = {
    windows: script.windows ?? [],
    gone: new Set(script.goneWindows ?? []),
    takes: [...(script.takes ?? [])],
    recording: script.recording ?? null,
    path: '',
    screen: script.screenAccess ?? true,
    listFailure: script.listFailure ?? '',
    previews: [...(script.previews ?? [])],
    // Set by cancel_recorder_update; the download in progress then ends.
    cancelled: false,
  };
  const emit = (event: string, payload: unknown) => {
    for (const handler of listeners.get(event) ?? []) handler({ event, payload });
  };
  // What screen access would answer now, without using up a scripted answer.
  const screenNow = () => (Array.isArray(state.screen) ? (state.screen[0] ?? true) : state.screen);
  const screen = () => {
    if (Array.isArray(state.screen)) return state.screen.length > 1 ? state.screen.shift()! : (state.screen[0] ?? true);
    return state.screen;
  };
  const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
  // The backend refuses a call with its sentence and the sentence's code.
  // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors -- the shell's refusal is a record, not an Error
  const fail = (code: string, message: string) => Promise.reject({ code, message });
  const NOT_RECORDING = 'There is no recording in progress.';

  // The device key, made on first use.
  let deviceKey: Promise<CryptoKeyPair> | null = null;
  const keyPair = () =>
    (deviceKey ??= crypto.subtle.generateKey({ name: 'ECDSA', namedCurve: 'P-256' }, false, ['sign', 'verify']));
  const base64 = (bytes: ArrayBuffer) => btoa(String.fromCharCode(...new Uint8Array(bytes)));
  const hex = (bytes: ArrayBuffer) => [...new Uint8Array(bytes)].map((b) => b.toString(16).padStart(2, '0')).join('');
  // A clip's bytes: an MP4 file type box, then its path.
  const clipBytes = (path: string) => new TextEncoder().encode(`\0\0\0\x10ftypisom${path}`);
  const SEGMENT_FAILED = 'This clip could not be uploaded. It stays on this computer.';

  const handlers: Handlers = {
    glass_active: () => false,
    set_time_stamps: ({ on }) => ({
      authority: script.timeStampAuthority ?? null,
      on: on && script.timeStampAuthority !== undefined,
      waiting: 0,
    }),
    desktop_facts: () => ({
      trayShown: script.trayShown ?? true,
      captureProblem: screenNow()
        ? null
        : "This desktop's X server lacks the Composite extension, which recording one window needs.",
      screenSettings: false,
    }),
    open_window: () => null,
    hide_window: () => null,
    set_tray_label: () => null,
    set_tray_menu: () => null,
    reveal_recording: () => null,
    relaunch: () => null,
    open_screen_settings: () => null,
    screen_access_granted: () => screen(),
    request_screen_access: () => screen(),
    input_access_granted: () => true,
    request_input_access: () => true,
    list_windows: () =>
      state.listFailure
        ? fail('windows-not-listed', state.listFailure)
        : state.windows.length
          ? state.windows
          : fail('no-windows', 'The windows could not be listed.'),
    chooser_session: () => (script.chooserSession ?? null) as Commands['chooser_session']['answer'],
    recording_preview: () => (state.recording ? (state.previews.shift() ?? null) : null),
    current_recording: () => state.recording,
    list_takes: (args) => state.takes.filter((take) => !args.artworkId || take.artworkId === args.artworkId),
    start_recording: (args) => {
      if (state.recording) return fail('already-recording', 'A recording is already in progress.');
      const id = Number(args.windowId);
      if (state.gone.has(id) || !state.windows.some((window) => window.id === id)) {
        return fail('window-gone', 'That window is no longer open.');
      }
      state.recording = {
        artworkId: args.artworkId,
        title: args.title,
        source: args.source,
        shot: args.shot ?? null,
        take: args.take,
        startedAt: args.startedAt,
        pausedMs: 0,
        pausedAt: null,
      };
      state.path = `/home/artist/Videos/Brivon/${args.artworkId}/${String(args.startedAt)}.mp4`;
      return state.path;
    },
    set_recording_paused: (args) => {
      if (!state.recording) return fail('not-recording', NOT_RECORDING);
      state.recording = { ...state.recording, pausedMs: args.pausedMs, pausedAt: args.pausedAt ?? null };
      return null;
    },
    stop_recording: async (args) => {
      if (!state.recording) return fail('not-recording', NOT_RECORDING);
      const recording = state.recording;
      for (let done = 1; done <= 4; done += 1) {
        await wait(250);
        emit('recorder-progress', { phase: 'save', done, total: 4, bytes: done * 1000, outputSeconds: 0 });
      }
      state.recording = null;
      state.takes.push({
        artworkId: recording.artworkId,
        path: state.path,
        recordedAt: recording.startedAt,
        seconds: args.seconds,
        sealed: true,
        integrity: 'ok',
        aiUse: 'clear',
        recovered: false,
      });
      return state.path;
    },
    discard_recording: () => {
      if (!state.recording) return fail('not-recording', NOT_RECORDING);
      state.recording = null;
      return null;
    },
    check_recorder_update: () => script.update?.check ?? { currentVersion: '0.1.0', configured: false, update: null },
    install_recorder_update: async () => {
      const plan = script.update ?? {};
      const chunks = plan.chunks ?? [];
      const total = chunks.reduce((sum, size) => sum + size, 0);
      let downloaded = 0;
      state.cancelled = false;
      for (const size of chunks) {
        await wait(plan.chunkMs ?? 150);
        if (state.cancelled) return fail('update-cancelled', 'The update download was cancelled.');
        downloaded += size;
        emit('update-progress', { phase: 'downloading', downloaded, total: plan.announced === false ? null : total });
      }
      if (plan.failure) return fail('install-failed', plan.failure);
      emit('update-progress', { phase: 'installing', downloaded, total: downloaded });
      return new Promise<null>(() => {});
    },
    cancel_recorder_update: () => {
      state.cancelled = true;
      return null;
    },
    recorder_public_key: async () => base64(await crypto.subtle.exportKey('spki', (await keyPair()).publicKey)),
    sign_message: async (args) =>
      base64(
        await crypto.subtle.sign(
          { name: 'ECDSA', hash: 'SHA-256' },
          (await keyPair()).privateKey,
          new TextEncoder().encode(args.message),
        ),
      ),
    find_timelapse: () => null,
    // The save dialog "answers" at once; the export reports its frames.
    export_timelapse: async ({ artworkId, title, seconds }) => {
      const frames = (seconds || 12) * 15;
      for (const done of [0, frames / 2, frames]) {
        emit('export-progress', { artworkId, done, total: frames });
        await wait(50);
      }
      return { path: `/home/artist/Videos/${title}.mp4`, seconds: seconds || 12, bytes: frames * 20_000 };
    },
    cancel_export: () => null,
    prepare_segment_file: async (args) => {
      const take = state.takes.find((entry) => entry.path === args.path);
      if (!take) return fail('segment-missing', 'This clip is no longer on this computer.');
      const bytes = clipBytes(args.path);
      const hash = hex(await crypto.subtle.digest('SHA-256', bytes));
      return {
        captureHash: hash,
        uploadPath: args.path,
        uploadHash: hash,
        aiUse: take.aiUse,
        seconds: take.seconds ?? 0,
        bytes: bytes.length,
        sealed: take.sealed,
      };
    },
    // All bytes leave at once; the reply may take as long as the web
    // application holds it.
    upload_segment: async (args) => {
      const bytes = clipBytes(args.path);
      emit('recorder-progress', { phase: 'up', done: 0, total: bytes.length, bytes: 0, outputSeconds: 0 });
      const form = new FormData();
      form.append('manifest', args.manifest);
      form.append('signature', args.signature);
      form.append('file', new Blob([bytes], { type: 'video/mp4' }), 'segment.mp4');
      emit('recorder-progress', {
        phase: 'up',
        done: bytes.length,
        total: bytes.length,
        bytes: bytes.length,
        outputSeconds: 0,
      });
      let reply: Response;
      try {
        reply = await window.fetch(args.url, {
          method: 'POST',
          headers: { authorization: `Bearer ${args.token}` },
          body: form,
        });
      } catch {
        return fail('segment-offline', 'The website is not running, so this clip is waiting on this computer.');
      }
      const body = (await reply.json().catch(() => null)) as { error?: { message?: unknown } } | null;
      if (reply.ok) return null;
      const message = typeof body?.error?.message === 'string' ? body.error.message.replace(/[. ]+$/, '') : '';
      return fail(
        'segment-failed',
        message ? `${SEGMENT_FAILED} The website said: \u201c${message}\u201d.` : SEGMENT_FAILED,
      );
    },
    remove_take: (args) => {
      const before = state.takes.length;
      state.takes = state.takes.filter((take) => take.path !== args.path);
      return before === state.takes.length ? fail('remove-failed', 'That clip could not be removed.') : null;
    },
  };

  async function invoke(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
    calls.push({ command, args: JSON.parse(JSON.stringify(args)) as Record<string, unknown> });
    const handler = handlers[command as CommandName] as ((args: unknown) => unknown) | undefined;
    if (!handler) return fail('unknown-command', `Unknown command ${command}.`);
    return handler(args);
  }

  (window as unknown as { __shell: unknown }).__shell = { calls, state, emit };
  (window as unknown as { brivonShell: unknown }).brivonShell = {
    label: script.label ?? 'main',
    invoke,
    listen: async (event: string, handler: (event: { event: string; payload: unknown }) => void) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return () => listeners.get(event)?.delete(handler);
    },
    emit: async (event: string, payload?: unknown) => emit(event, payload),
    emitTo: async (label: string, event: string, payload?: unknown) => {
      calls.push({ command: 'emitTo', args: { label, event, payload: JSON.parse(JSON.stringify(payload ?? null)) } });
      emit(event, payload);
    },
    window: {
      close: async () => {
        calls.push({ command: 'window.close', args: {} });
        return null;
      },
      startDragging: async () => null,
      isVisible: async () => true,
      setTheme: async () => null,
    },
    fetch: (input: RequestInfo | URL, init?: RequestInit) => window.fetch(input, init),
    openUrl: async () => null,
    convertFileSrc: (path: string) => `brivon-file://localhost/${encodeURIComponent(path)}`,
  };
}

export async function installShell(page: Page, script: ShellScript = {}): Promise<void> {
  await page.addInitScript(install, script);
}

export async function shellCalls(page: Page, command?: string): Promise<Call[]> {
  const calls = await page.evaluate(() => (window as unknown as { __shell: { calls: Call[] } }).__shell.calls);
  return command ? calls.filter((call) => call.command === command) : calls;
}
