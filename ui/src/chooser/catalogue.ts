// The catalogue of art applications. The window lists use its names and
// tiers: a core application earns the "Art program" chip. On Linux a window
// is named after its application's desktop entry, which for some programs
// differs from the catalogue's name ("GNU Image Manipulation Program" for
// GIMP); those names are listed per application and count as the same one.

import catalogue from './art-apps.json';

const key = (name: string) => name.trim().toLowerCase();

// Every known name, lower case, to the catalogue's own name and tier.
const NAMES = new Map<string, { name: string; tier: string }>();
for (const app of catalogue.apps) {
  for (const name of [app.name, ...app.linux]) NAMES.set(key(name), { name: app.name, tier: app.tier });
}

// The catalogue's name of an application, or the name as given when the
// catalogue does not know it.
export function catalogueName(app: string): string {
  return NAMES.get(key(app))?.name ?? app;
}

export function isArtProgram(app: string): boolean {
  return NAMES.get(key(app))?.tier === 'core';
}
