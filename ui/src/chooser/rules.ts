// Rules for picking the window to record, shared by the panel's window
// picker and the chooser window.

import type { WindowRecord } from '../shell/contract';
import type { RememberedWindow } from '../shell/storage';
import { catalogueName, isArtProgram } from './catalogue';

const ART_APPLICATION =
  /photoshop|krita|clip studio|illustrator|procreate|affinity|blender|aseprite|rebelle|painter|sketchbook|medibang|fresco|artrage|paint ?tool|gimp|inkscape|zbrush|substance|tvpaint|toon boom|opentoonz|pixelmator|figma/i;

type Window = Pick<WindowRecord, 'id' | 'app' | 'title'>;

// The pattern is tried on the name the window gives and on the catalogue's
// name for the same application, so that desktop-entry names count too.
export const fitsArtPattern = (app: string) => ART_APPLICATION.test(app) || ART_APPLICATION.test(catalogueName(app));

// An art application: one the pattern names, or one the catalogue counts
// as made for art (MyPaint, Pencil2D, Drawpile… which the pattern leaves
// out). These come first in the lists and are the default pick.
export const isArtApplication = (app: string) => fitsArtPattern(app) || isArtProgram(app);

// The window last used for an artwork among the open ones: same application
// and title; or the only window of that application.
export function rememberedMatch<W extends Window>(
  windows: readonly W[],
  remembered: RememberedWindow | null,
): W | null {
  if (!remembered) return null;
  const sameApp = windows.filter((window) => window.app === remembered.app);
  const exact = sameApp.find((window) => window.title === remembered.title);
  if (exact) return exact;
  return sameApp.length === 1 ? (sameApp[0] ?? null) : null;
}

export function defaultChoice(windows: readonly Window[], remembered: RememberedWindow | null): number | null {
  const match = rememberedMatch(windows, remembered);
  if (match) return match.id;
  const art = windows.find((window) => isArtApplication(window.app));
  if (art) return art.id;
  return windows[0]?.id ?? null;
}

export function isRemembered(window: Window, remembered: RememberedWindow | null): boolean {
  return remembered !== null && window.app === remembered.app && window.title === remembered.title;
}

// The remembered window first, then art applications, then the rest, each
// group in the order the list gave it.
export function windowOrder<W extends Window>(windows: readonly W[], remembered: RememberedWindow | null): W[] {
  const rank = (window: W) => (isRemembered(window, remembered) ? 0 : isArtApplication(window.app) ? 1 : 2);
  return windows
    .map((window, index) => ({ window, index, rank: rank(window) }))
    .sort((a, b) => a.rank - b.rank || a.index - b.index)
    .map((entry) => entry.window);
}
