// The panel's settings and records in the web view's local storage. Reads
// are tolerant: a missing key, a value that does not parse, or storage that
// cannot be reached gives the key's default.

export const QUALITY_KEY = 'brivon-recorder-quality';
export const MINIMIZE_KEY = 'brivon-recorder-minimize-on-record';
export const TIME_STAMPS_KEY = 'brivon-recorder-time-stamps';
export const WINDOWS_KEY = 'brivon-recorder-windows';
export const UPLOADS_KEY = 'brivon-recorder-uploads';
export const TRANSFER_PREFIX = 'brivon-recorder-transfer:';
export const LIBRARY_KEY = 'brivon-recorder-library';

export type Quality = 'normal' | 'saver' | 'high';

export interface RememberedWindow {
  app: string;
  title: string;
}

function read(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function remove(key: string): void {
  try {
    window.localStorage.removeItem(key);
  } catch {
    // Unavailable: nothing was kept either.
  }
}

function write(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Storage full or unavailable: the choice lasts for this run only.
  }
}

export function readQuality(): Quality {
  const stored = read(QUALITY_KEY);
  return stored === 'saver' || stored === 'high' ? stored : 'normal';
}

export function writeQuality(quality: Quality): void {
  write(QUALITY_KEY, quality);
}

// On unless the stored value is exactly "off".
export function readMinimizeOnRecord(): boolean {
  return read(MINIMIZE_KEY) !== 'off';
}

export function writeMinimizeOnRecord(on: boolean): void {
  write(MINIMIZE_KEY, on ? 'on' : 'off');
}

// Off unless the stored value is exactly "on": nothing goes to a
// time-stamping authority unless the person asked for it.
export function readTimeStamps(): boolean {
  return read(TIME_STAMPS_KEY) === 'on';
}

export function writeTimeStamps(on: boolean): void {
  write(TIME_STAMPS_KEY, on ? 'on' : 'off');
}

// A stored JSON object, or an empty one when it is missing or malformed.
export function readObject<T>(key: string): Record<string, T> {
  const text = read(key);
  if (text === null) return {};
  try {
    const value: unknown = JSON.parse(text);
    if (value && typeof value === 'object' && !Array.isArray(value)) return value as Record<string, T>;
  } catch {
    // Malformed: the default below.
  }
  return {};
}

export function writeObject(key: string, value: object): void {
  write(key, JSON.stringify(value));
}

export const readRememberedWindows = () => readObject<RememberedWindow>(WINDOWS_KEY);
export const writeRememberedWindows = (value: Record<string, RememberedWindow>) => writeObject(WINDOWS_KEY, value);

// The library list kept from the last run, shown at start while the web
// application is asked again. Kept for one account at a time; at most
// 512 KB, and anything that does not read back as that account's list is
// not used.
export const MAX_KEPT_LIBRARY_CHARS = 512 * 1024;

export interface KeptLibrary<T> {
  owner: string;
  artworks: T[];
}

export function readKeptLibrary(owner: string): unknown[] | null {
  const text = read(LIBRARY_KEY);
  if (text === null || text.length > MAX_KEPT_LIBRARY_CHARS) return null;
  try {
    const kept = JSON.parse(text) as Partial<KeptLibrary<unknown>> | null;
    if (kept && kept.owner === owner && Array.isArray(kept.artworks)) return kept.artworks;
  } catch {
    // Malformed: nothing is shown until the web application answers.
  }
  return null;
}

export function writeKeptLibrary<T>(owner: string, artworks: T[]): void {
  const text = JSON.stringify({ owner, artworks });
  if (text.length > MAX_KEPT_LIBRARY_CHARS) remove(LIBRARY_KEY);
  else write(LIBRARY_KEY, text);
}

export function forgetKeptLibrary(): void {
  remove(LIBRARY_KEY);
}
