// The page's shell object on top of the real backend: commands go to
// build/src/brivonctl one JSON line each, its events reach the page's
// listeners, and outside requests go out with Node's own fetch. The page's
// code runs unchanged against the real device key, hashing, upload copies
// and uploads.

import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import type { BrivonShell, ShellEvent } from '../../src/shell/bridge';

export const BRIVONCTL = fileURLToPath(new URL('../../../build/src/brivonctl', import.meta.url));
export const backendBuilt = () => existsSync(BRIVONCTL);

export interface Call {
  command: string;
  args: Record<string, unknown>;
}

export interface Backend {
  shell: BrivonShell;
  calls: Call[];
  events: ShellEvent[];
  // Called with each answer before the page sees it; returning false ends
  // the program there, as if it were closed: the answer never arrives and
  // nothing later does either.
  onAnswer: (call: Call, ok: boolean, value: unknown) => boolean;
  // Ends the program at once.
  close(): void;
  // Ends the input and waits for the program to finish.
  stop(): Promise<void>;
}

export function homeEnv(home: string): NodeJS.ProcessEnv {
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
  };
  return env;
}

// The folder clips of an artwork are recorded into for this home.
export function artworkFolder(home: string, artworkId: string): string {
  const folder = join(home, 'Brivon', artworkId);
  mkdirSync(folder, { recursive: true });
  return folder;
}

// A short H.264 clip in MP4, every frame a key frame as the recorder writes
// them, named by its start time like a recorded clip, with its facts file.
export function makeClip(folder: string, recordedAt: number, seconds = 2, aiUse: string | null = null): string {
  const path = join(folder, `${recordedAt}.mp4`);
  const made = spawnSync(
    '/usr/bin/ffmpeg',
    [
      '-loglevel',
      'error',
      '-y',
      '-f',
      'lavfi',
      '-i',
      'testsrc=size=320x240:rate=15',
      '-t',
      String(seconds),
      '-c:v',
      'libx264',
      '-g',
      '1',
      '-pix_fmt',
      'yuv420p',
      path,
    ],
    { stdio: 'inherit' },
  );
  if (made.status !== 0) throw new Error(`ffmpeg could not make ${path}`);
  writeFileSync(join(folder, `${recordedAt}.json`), JSON.stringify({ seconds, aiUse, timelapse: false }));
  return path;
}

export function startBackend(home: string): Backend {
  const env = homeEnv(home);
  delete env.DISPLAY;
  const child: ChildProcess = spawn(BRIVONCTL, [], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const pending = new Map<
    number,
    { call: Call; resolve: (value: unknown) => void; reject: (error: unknown) => void }
  >();
  const listeners = new Map<string, Set<(event: ShellEvent) => void>>();
  const calls: Call[] = [];
  const events: ShellEvent[] = [];
  let nextId = 1;
  let closed = false;

  const backend: Backend = {
    shell: undefined as unknown as BrivonShell,
    calls,
    events,
    onAnswer: () => true,
    close() {
      closed = true;
      child.kill('SIGKILL');
    },
    stop: () =>
      new Promise<void>((resolve) => {
        if (child.exitCode !== null || child.signalCode !== null) return resolve();
        child.once('exit', () => resolve());
        child.stdin?.end();
      }),
  };

  createInterface({ input: child.stdout! }).on('line', (line) => {
    if (closed) return;
    const message = JSON.parse(line) as {
      id?: number;
      ok?: unknown;
      error?: string;
      event?: string;
      payload?: unknown;
    };
    if (typeof message.event === 'string') {
      const event = { event: message.event, payload: message.payload };
      events.push(event);
      for (const handler of listeners.get(message.event) ?? []) handler(event);
      return;
    }
    const waiting = message.id === undefined ? undefined : pending.get(message.id);
    if (!waiting) return;
    pending.delete(message.id!);
    const ok = !('error' in message);
    if (!backend.onAnswer(waiting.call, ok, ok ? message.ok : message.error)) {
      backend.close();
      return;
    }
    if (ok) waiting.resolve(message.ok);
    else waiting.reject(message.error);
  });

  backend.shell = {
    label: 'main',
    invoke(command, args = {}) {
      const call = { command, args: JSON.parse(JSON.stringify(args)) as Record<string, unknown> };
      calls.push(call);
      if (closed) return new Promise(() => {});
      return new Promise((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { call, resolve, reject });
        child.stdin!.write(`${JSON.stringify({ id, cmd: command, args, window: 'main' })}\n`);
      });
    },
    listen: async (event, handler) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return () => listeners.get(event)?.delete(handler);
    },
    emit: async () => null,
    emitTo: async () => null,
    window: {
      close: async () => null,
      startDragging: async () => null,
      isVisible: async () => true,
      setTheme: async () => null,
    },
    fetch: (input, init) => (closed ? new Promise(() => {}) : fetch(input, init)),
    openUrl: async () => null,
    convertFileSrc: (path) => path,
  };
  return backend;
}
