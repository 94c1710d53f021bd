// A scripted window.brivonShell for page tests: it answers the backend's
// commands the way the desktop program does (its texts, its results, its
// "save" progress while a clip is completed), keeps every call for the test
// to read, and passes outside requests to the page's own fetch.

import type { Page } from '@playwright/test';

export interface ScriptedWindow {
  id: number;
  app: string;
  title: string;
  width: number;
  height: number;
  thumbnail: string;
}

export interface ShellScript {
  windows?: ScriptedWindow[];
  screenAccess?: boolean | boolean[];
  // Windows that close between listing and starting.
  goneWindows?: number[];
  takes?: unknown[];
  recording?: unknown;
  // The window the page runs in: "main" (the panel) or "chooser".
  label?: string;
  // What chooser_session answers.
  chooserSession?: unknown;
  // list_windows fails with this text while it is set.
  listFailure?: string;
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

function install(script: ShellScript) {
  const calls: Call[] = [];
  const listeners = new Map<string, Set<(event: { event: string; payload: unknown }) => void>>();
  const state = {
    windows: script.windows ?? [],
    gone: new Set(script.goneWindows ?? []),
    takes: [...((script.takes ?? []) as Array<Record<string, unknown>>)],
    recording: (script.recording ?? null) as Record<string, unknown> | null,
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
  const screen = () => {
    if (Array.isArray(state.screen)) return state.screen.length > 1 ? state.screen.shift()! : (state.screen[0] ?? true);
    return state.screen;
  };
  const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
  const fail = (text: string) => Promise.reject(text);

  async function invoke(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
    calls.push({ command, args: JSON.parse(JSON.stringify(args)) });
    switch (command) {
      case 'glass_active':
        return false;
      case 'open_window':
      case 'hide_window':
      case 'set_tray_label':
      case 'set_tray_menu':
      case 'reveal_recording':
      case 'relaunch':
      case 'open_screen_settings':
        return null;
      case 'screen_access_granted':
      case 'request_screen_access':
        return screen();
      case 'input_access_granted':
      case 'request_input_access':
        return true;
      case 'list_windows':
        return state.listFailure ? fail(state.listFailure) : state.windows;
      case 'chooser_session':
        return script.chooserSession ?? null;
      case 'recording_preview':
        return state.recording ? (state.previews.shift() ?? null) : null;
      case 'current_recording':
        return state.recording;
      case 'list_takes':
        return state.takes.filter((take) => !args.artworkId || take.artworkId === args.artworkId);
      case 'start_recording': {
        if (state.recording) return fail('A recording is already in progress.');
        const id = Number(args.windowId);
        if (state.gone.has(id) || !state.windows.some((window) => window.id === id)) {
          return fail('That window is no longer open.');
        }
        state.recording = {
          artworkId: args.artworkId,
          title: args.title,
          source: args.source,
          shot: args.shot,
          take: args.take,
          startedAt: args.startedAt,
          pausedMs: 0,
          pausedAt: null,
        };
        state.path = `/home/artist/Videos/Brivon/${String(args.artworkId)}/${String(args.startedAt)}.mp4`;
        return state.path;
      }
      case 'set_recording_paused':
        if (!state.recording) return fail('There is no recording in progress.');
        state.recording = { ...state.recording, pausedMs: args.pausedMs, pausedAt: args.pausedAt };
        return null;
      case 'stop_recording': {
        if (!state.recording) return fail('There is no recording in progress.');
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
        });
        return state.path;
      }
      case 'discard_recording':
        if (!state.recording) return fail('There is no recording in progress.');
        state.recording = null;
        return null;
      case 'check_recorder_update':
        return script.update?.check ?? { currentVersion: '0.1.0', configured: false, update: null };
      case 'install_recorder_update': {
        const plan = script.update ?? {};
        const chunks = plan.chunks ?? [];
        const total = chunks.reduce((sum, size) => sum + size, 0);
        let downloaded = 0;
        state.cancelled = false;
        for (const size of chunks) {
          await wait(plan.chunkMs ?? 150);
          if (state.cancelled) return fail('The update download was cancelled.');
          downloaded += size;
          emit('update-progress', { phase: 'downloading', downloaded, total: plan.announced === false ? null : total });
        }
        if (plan.failure) return fail(plan.failure);
        emit('update-progress', { phase: 'installing', downloaded, total: downloaded });
        return new Promise(() => {});
      }
      case 'cancel_recorder_update':
        state.cancelled = true;
        return null;
      case 'remove_take': {
        const before = state.takes.length;
        state.takes = state.takes.filter((take) => take.path !== args.path);
        return before === state.takes.length ? fail('That clip could not be removed.') : null;
      }
      default:
        return fail(`Unknown command ${command}.`);
    }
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
