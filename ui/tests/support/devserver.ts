// The stand-in web application and sign-in service on free loopback ports,
// in test mode, for the duration of a test file.

import { spawn, type ChildProcess } from 'node:child_process';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const MAIN = fileURLToPath(new URL('../../../tools/devserver/src/main.js', import.meta.url));

export interface DevServer {
  web: string;
  auth: string;
  stop(): Promise<void>;
  call(method: string, path: string, body?: unknown): Promise<{ status: number; json: any }>;
}

export async function startDevServer(ports: { web?: number; auth?: number } = {}): Promise<DevServer> {
  const child: ChildProcess = spawn(
    process.execPath,
    [MAIN, '--test-mode', '--web-port', String(ports.web ?? 0), '--auth-port', String(ports.auth ?? 0)],
    { stdio: ['ignore', 'pipe', 'inherit'] },
  );
  const lines = createInterface({ input: child.stdout! });
  const first = await new Promise<string>((resolve, reject) => {
    lines.once('line', resolve);
    child.once('exit', (code) => reject(new Error(`the stand-in server ended with ${code}`)));
  });
  const { web, authUrl } = JSON.parse(first) as { web: string; authUrl: string };
  const auth = authUrl.replace(/\/auth\/v1\/?$/, '');
  return {
    web,
    auth,
    stop: () =>
      new Promise<void>((resolve) => {
        child.once('exit', () => resolve());
        child.kill('SIGTERM');
      }),
    call: async (method, path, body) => {
      const reply = await fetch(web + path, {
        method,
        headers: body === undefined ? {} : { 'content-type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      return { status: reply.status, json: await reply.json().catch(() => null) };
    },
  };
}
