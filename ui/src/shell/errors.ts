// Failed calls: the sentence to show and the code to branch on. The shell
// rejects a failed command with {code, message}; other failures are Errors
// or texts.

import type { ErrorCode } from './contract';

// The text shown for a failed operation: an error's message, else a
// non-empty text thrown as it is, else the caller's own fall-back.
export function errorText(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === 'object' && error !== null && 'message' in error) {
    const message = error.message;
    if (typeof message === 'string' && message) return message;
  }
  if (typeof error === 'string' && error) return error;
  return fallback;
}

// The code a failure carries, or null.
export function errorCode(error: unknown): ErrorCode | null {
  if (typeof error !== 'object' || error === null || !('code' in error)) return null;
  const code = error.code;
  return typeof code === 'string' && code ? (code as ErrorCode) : null;
}

// Whether a failure carries the code.
export const hasCode = (error: unknown, code: ErrorCode): boolean => errorCode(error) === code;
