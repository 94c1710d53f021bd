// Requests to the outside services. Inside the desktop shell they go
// through the shell's HTTP facility (performed by the backend, outside the
// web view's origin rules); in a plain browser through its own fetch.

import { settings } from '../settings';
import { shell } from './bridge';

export function outsideFetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  const bridge = shell();
  if (bridge) return bridge.fetch(input, init);
  return fetch(input, init);
}

export const TIMEOUT_MS = 30_000;
export const TIMEOUT_TEXT = 'The request timed out. Check your connection and try again.';

// Runs an operation with an abort signal; one that has not settled after
// 30 seconds fails with the time-out sentence and is aborted.
export function withTimeout<T>(operation: (signal: AbortSignal) => Promise<T>, timeoutMs = TIMEOUT_MS): Promise<T> {
  const controller = new AbortController();
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => {
      reject(new Error(TIMEOUT_TEXT));
      controller.abort();
    }, timeoutMs);
    let work: Promise<T>;
    try {
      work = operation(controller.signal);
    } catch (error) {
      clearTimeout(timer);
      reject(error);
      return;
    }
    work.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}

export const FALLBACK_TEXT = 'Something went wrong.';

// The web application's address for a path: its fixed origin inside the
// shell, the page's own origin in a plain browser.
export function webAddress(path: string): string {
  return (shell() ? settings.webOrigin : '') + path;
}

// One call of the web application's JSON API with the session's token. The
// reply is {"data": …} on success and {"error": {"message": …}} on failure.
export function webRequest<T>(path: string, token: string, method = 'GET', body?: unknown): Promise<T> {
  return withTimeout(async (signal) => {
    const response = await outsideFetch(webAddress(path), {
      method,
      headers: { Authorization: `Bearer ${token}`, 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal,
    });
    const text = await response.text();
    if (!response.ok) throw new Error(failureMessage(text));
    const reply = JSON.parse(text) as { data?: T } | null;
    return (reply && typeof reply === 'object' ? reply.data : undefined) as T;
  });
}

// The most of a server's message the panel shows, in characters.
export const MAX_MESSAGE_CHARS = 200;

// A server's text as the panel may show it: control and formatting
// characters (line breaks, direction overrides, zero-width marks) made
// spaces, white space collapsed, and cut with "…" past the limit.
export function plainExcerpt(text: string, maxChars = MAX_MESSAGE_CHARS): string {
  // eslint-disable-next-line no-control-regex
  const plain = text.replace(/[\u0000-\u001f\u007f-\u009f\u200b-\u200f\u2028-\u202e\u2060-\u2069\ufeff]/g, ' ');
  const collapsed = plain.replace(/\s+/g, ' ').trim();
  const chars = Array.from(collapsed);
  return chars.length > maxChars ? `${chars.slice(0, maxChars).join('').trimEnd()}…` : collapsed;
}

// The person-facing text of a failure reply: its error's message as a
// short, plain excerpt, else the general sentence (also for a reply that is
// not JSON at all).
export function failureMessage(text: string): string {
  try {
    const reply = JSON.parse(text) as { error?: { message?: unknown } } | null;
    const message = reply && typeof reply === 'object' ? reply.error?.message : undefined;
    if (typeof message === 'string') {
      const excerpt = plainExcerpt(message);
      if (excerpt) return excerpt;
    }
  } catch {
    // Not JSON: the general sentence below.
  }
  return FALLBACK_TEXT;
}

// Opens an outside address in the person's browser: through the shell's
// link opener, or a new tab with no opener in a plain browser.
export function openAddress(address: string): void {
  const bridge = shell();
  if (bridge) {
    bridge.openUrl(address).catch(() => {});
    return;
  }
  window.open(address, '_blank', 'noopener,noreferrer');
}
