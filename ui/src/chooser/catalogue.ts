// The catalogue of art applications: names and tiers are what the window
// lists use; a core application earns the "Art program" chip.

import catalogue from './art-apps.json';

const CORE = new Set(catalogue.apps.filter((app) => app.tier === 'core').map((app) => app.name.toLowerCase()));

export function isArtProgram(app: string): boolean {
  return CORE.has(app.trim().toLowerCase());
}
