// The update view's texts and numbers, from the store's state.

import type { UpdateState } from './store';

// downloaded ÷ total as a whole percentage, at most 100; unknown without a
// total above 0.
export function downloadPercent(state: Pick<UpdateState, 'downloaded' | 'total'>): number | null {
  if (state.total === null || !(state.total > 0)) return null;
  return Math.min(100, Math.round((state.downloaded / state.total) * 100));
}

export function statusText(state: UpdateState): string {
  switch (state.phase) {
    case 'checking':
      return 'Checking for updates…';
    case 'current':
      return 'You’re up to date.';
    case 'unconfigured':
      return 'Updates aren’t configured in this build.';
    case 'downloading': {
      const percent = downloadPercent(state);
      return percent === null ? 'Downloading update…' : `Downloading update · ${percent}%`;
    }
    case 'installing':
      return 'Installing update…';
    case 'restarting':
      return 'Restarting Brivon…';
    case 'available':
      return state.update
        ? `Version ${state.update.version} is available.`
        : 'Check for a new version of Brivon Kelmar.';
    case 'error':
      return 'Couldn’t check for updates.';
    default:
      return 'Check for a new version of Brivon Kelmar.';
  }
}

// What the panel is doing that an update would cut short.
export interface UpdateConditions {
  recording: boolean;
  processingOrSyncing: boolean;
  stoppedClip: boolean;
  actionPending: boolean;
}

// The first reason that applies, or null when an update may start.
export function blockedReason(conditions: UpdateConditions): string | null {
  if (conditions.recording) return 'Stop recording before updating. Paused recordings must also be stopped.';
  if (conditions.processingOrSyncing) return 'Wait for processing and syncing to finish before updating.';
  if (conditions.stoppedClip) return 'Keep, sync or delete the stopped clip before updating.';
  if (conditions.actionPending) return 'Finish the current action before updating.';
  return null;
}
