// The panel's links to the desktop around it: the tray's label and menu,
// kept in step with the panel and sent only when their text changes, and
// what the tray menu, the global shortcuts and the chooser window ask for.

import { settings } from '../settings';
import type { TrayModel, WindowRecord } from '../shell/contract';
import { effect } from '../state/store';
import { readSyncRecords } from '../sync/records';
import type { Core } from './core';
import type { ArtworkFlows } from './flows/artworks';
import type { RecordingFlows } from './flows/recording';
import { mostRecentlyRecorded, NO_SYNC, trayLabel, trayModel, trayRequest, type TraySync } from './tray';

// A window record as another window sent it: only the fields the panel
// reads, each of its own type.
export function windowFrom(value: unknown): WindowRecord | null {
  if (!value || typeof value !== 'object') return null;
  const w = value as Partial<Record<keyof WindowRecord, unknown>>;
  if (typeof w.id !== 'number' || !Number.isFinite(w.id) || typeof w.app !== 'string' || typeof w.title !== 'string') {
    return null;
  }
  return {
    id: w.id,
    app: w.app,
    title: w.title,
    width: typeof w.width === 'number' ? w.width : 0,
    height: typeof w.height === 'number' ? w.height : 0,
    thumbnail: typeof w.thumbnail === 'string' ? w.thumbnail : '',
  };
}

// The panel as its links use it.
export type PanelFlows = Core & ArtworkFlows & RecordingFlows;

// Where syncing stands, as the tray tells it.
export function traySyncOf(panel: Pick<PanelFlows, 'library' | 'sync'>): TraySync {
  const artworks = panel.library.get().artworks;
  const { records, current } = panel.sync.get();
  const titled = (id: string) => artworks.find((a) => a.id === id)?.title || records[id]?.title || 'Artwork';
  const waiting: string[] = [];
  const failed: { id: string; title: string }[] = [];
  for (const [id, record] of Object.entries(records)) {
    if (!panel.sync.mine(record)) continue;
    if (record?.status === 'queued' && id !== current?.artworkId) waiting.push(titled(id));
    if (record?.status === 'failed') failed.push({ id, title: record.title || 'Artwork' });
  }
  if (!current && !waiting.length && !failed.length) return NO_SYNC;
  return {
    running: current ? { title: titled(current.artworkId), building: current.step === 'building' } : null,
    waiting,
    failed,
  };
}

// Sends the text whenever it changes (and once at first); a send that
// fails is tried again at the next change.
function sendOnChange(
  text: () => string,
  send: (text: string) => Promise<unknown>,
  stores: Parameters<typeof effect>[0],
) {
  let sent: string | null = null;
  return effect(stores, text, (value) => {
    if (sent === value) return;
    sent = value;
    send(value).catch(() => {
      sent = null;
    });
  });
}

export function startLinks(panel: PanelFlows): () => void {
  const { backend, nav, session, library, recording, activity, clock, sync } = panel;
  const stops = [
    backend.listen('tray-action', (text) => onTray(panel, text)),
    backend.listen('shortcut', (name) => onShortcut(panel, name)),
    backend.listen('chooser-confirm', (payload) => onChooserConfirm(panel, payload)),
  ];
  if (backend.inShell()) {
    stops.push(
      sendOnChange(
        () => {
          const { discarding, recording: running } = recording.get();
          const { save, sync: syncing } = activity.get();
          return trayLabel({ discarding, recording: running, activity: save ?? syncing }, clock.get().now);
        },
        backend.setTrayLabel,
        [recording, activity, clock],
      ),
      sendOnChange(
        () => {
          const mode = nav.get().mode;
          return JSON.stringify(
            trayModel({
              signedIn: session.get().session !== null,
              recording: recording.get().recording,
              modeArtworkId: mode.name === 'stopped' || mode.name === 'takes' ? mode.artworkId : null,
              selectedId: nav.get().selectedId,
              artworks: panel.ordered(),
              takes: library.get().takes,
              sync: traySyncOf(panel),
            }),
          );
        },
        (text) => backend.setTrayMenu(JSON.parse(text) as TrayModel),
        [nav, session, recording, library, sync],
      ),
    );
  }
  return () => stops.forEach((stop) => stop());
}

function onTray(panel: PanelFlows, text: unknown) {
  const { nav, dialogs, library, recording, sync } = panel;
  const request = trayRequest(text);
  if (!request) return;
  const listed = request.id ? library.find(request.id) : undefined;
  switch (request.verb) {
    case 'pause':
      void panel.togglePause();
      break;
    case 'stop':
      void panel.stop();
      break;
    case 'discard':
      if (recording.get().recording) {
        nav.set({ mode: { name: 'recording' }, page: 'artwork' });
        dialogs.openDiscard();
      }
      break;
    case 'web':
      panel.backend.openAddress(`${settings.webOrigin}/library`);
      break;
    case 'screen': {
      if (recording.get().recording) break;
      const mode = nav.get().mode;
      const id = mode.name === 'stopped' || mode.name === 'takes' ? mode.artworkId : nav.get().selectedId;
      if (id) void panel.openPicker(id, panel.titleOf(id), 'record');
      break;
    }
    case 'new':
      // Signed out there is no library to add to.
      if (panel.session.get().session) panel.openNew();
      break;
    case 'resume':
    case 'record':
      if (listed) void panel.record(listed.id);
      break;
    case 'retry':
      if (request.id) {
        const record = readSyncRecords()[request.id];
        if (record && sync.mine(record)) sync.queue(request.id, panel.titleOf(request.id) || record.title || 'Artwork');
      }
      break;
  }
}

function onShortcut(panel: PanelFlows, name: unknown) {
  if (name === 'pause') {
    void panel.togglePause();
    return;
  }
  if (panel.recording.get().recording) {
    void panel.stop();
    return;
  }
  if (!panel.session.get().session) return;
  const last = mostRecentlyRecorded(panel.library.get().artworks, panel.library.get().takes);
  if (last) void panel.record(last.id);
  else void panel.backend.openWindow();
}

function onChooserConfirm(panel: PanelFlows, payload: unknown) {
  const { backend, nav, recording, picker, windows } = panel;
  if (recording.get().recording || recording.get().starting || backend.updaterBlocksRecording()) return;
  if (!payload || typeof payload !== 'object') return;
  const sent = payload as Record<string, unknown>;
  const window = windowFrom(sent.window);
  if (typeof sent.artworkId !== 'string' || typeof sent.title !== 'string' || !window) return;
  const remember = sent.remember === true;
  picker.setRemember(remember);
  nav.clearError();
  if (sent.select === true) {
    panel.openNew();
    void backend.openWindow();
    return;
  }
  // A new recording keeps the clip just stopped.
  panel.keepForNewRecording();
  const { artworkId } = sent;
  const title = sent.title || panel.titleOf(artworkId);
  nav.showArtwork(artworkId);
  if (remember) windows.remember(artworkId, window);
  panel.toTakes(artworkId, title);
  void backend.openWindow();
  void panel.start(artworkId, title, window);
}
