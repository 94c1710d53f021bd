// The panel, composed: its stores (core.ts), the actions that span several
// of them (flows/), and the links to the desktop (links.ts). One panel per
// page; tests make their own with a fake backend.

import type { PanelBackend } from './backend';
import { createCore } from './core';
import { artworkFlows } from './flows/artworks';
import { recordingFlows } from './flows/recording';
import { sessionFlows } from './flows/session';
import { startLinks } from './links';

export function createPanel(backend: PanelBackend) {
  const core = createCore(backend);
  const artworks = artworkFlows(core);
  core.setReloadLibrary(artworks.loadLibrary);
  const recording = recordingFlows(core, artworks);
  const session = sessionFlows(core, artworks);
  const panel = { ...core, ...artworks, ...recording, ...session };

  // Escape closes one thing, the topmost first.
  const escape = (): boolean => {
    if (core.picker.get().picker) {
      core.picker.close();
      return true;
    }
    if (core.exports.get().artworkId !== null) return core.exports.close();
    return core.dialogs.escape();
  };

  return {
    ...panel,
    escape,
    // Everything the panel follows while its page is open: the session,
    // progress events, the recording's clock and picture, the window
    // thumbnail, the tray and the shortcuts. Answers the stop.
    connect(): () => void {
      const stops = [session.watch(), core.recording.watch(), startLinks(panel)];
      void core.preferences.applyTimeStamps();
      stops.push(
        core.windows.watch([core.nav, core.recording], () => ({
          id: core.nav.get().page === 'artwork' ? core.nav.get().selectedId : null,
          recording: core.recording.get().recording !== null,
        })),
      );
      stops.push(backend.listen('recorder-progress', (payload) => core.activity.progress(payload)));
      stops.push(backend.listen('export-progress', (payload) => core.exports.progress(payload)));
      stops.push(backend.listen('recorder-error', (payload) => void panel.endedByItself(payload)));
      return () => stops.forEach((stop) => stop());
    },
  };
}

export type PanelApp = ReturnType<typeof createPanel>;
