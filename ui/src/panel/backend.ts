// Everything the panel asks of the world outside the page: the backend's
// commands and events, the sign-in service and the web application, the
// page's stored choices, the clock. The panel's stores take it as one
// object, so that tests hand them a fake.

import { createArtwork, fetchLibrary, fetchProfile, renameArtwork, trashArtwork } from '../account/api';
import { accessToken, authClient, onSessionChange, signOut, storedSession, type Session } from '../account/auth';
import { inShell, shell } from '../shell/bridge';
import * as commands from '../shell/commands';
import { listen } from '../shell/events';
import { openAddress } from '../shell/http';
import * as storage from '../shell/storage';
import { updaterBlocksRecording, updaterIsLocked } from '../updates/store';

// Whether the panel's window is on screen; a failed answer counts as yes.
async function panelVisible(): Promise<boolean> {
  try {
    return (await shell()?.window.isVisible()) ?? true;
  } catch {
    return true;
  }
}

// Resolves once the picture has been fetched and decoded, so that showing it
// never flashes an empty frame.
function pictureReady(src: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve();
    image.onerror = () => reject(new Error('picture'));
    image.src = src;
  });
}

export const realBackend = {
  ...commands,
  listen,
  inShell,
  panelVisible,
  pictureReady,
  openAddress: (address: string) => void openAddress(address),
  // An update downloads, installs or restarts: nothing else may change.
  updaterLocked: updaterIsLocked,
  // It installs or restarts: not even a recording may start or stop.
  updaterBlocksRecording,
  now: () => Date.now(),
  readQuality: storage.readQuality,
  writeQuality: storage.writeQuality,
  readMinimizeOnRecord: storage.readMinimizeOnRecord,
  writeMinimizeOnRecord: storage.writeMinimizeOnRecord,
  readTimeStamps: storage.readTimeStamps,
  writeTimeStamps: storage.writeTimeStamps,
  readRememberedWindows: storage.readRememberedWindows,
  writeRememberedWindows: storage.writeRememberedWindows,
  readKeptLibrary: storage.readKeptLibrary,
  writeKeptLibrary: storage.writeKeptLibrary,
  forgetKeptLibrary: storage.forgetKeptLibrary,
  auth: {
    available: () => authClient() !== null,
    stored: storedSession,
    onChange: onSessionChange,
    signOut,
    token: (session: Session | null) => accessToken(session),
    fetchProfile,
  },
  web: { fetchLibrary, createArtwork, renameArtwork, trashArtwork },
};

export type PanelBackend = typeof realBackend;
