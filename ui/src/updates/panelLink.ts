// What holds an update back, read from the panel's state.

import type { PanelState } from '../panel/usePanel';
import { blockedReason } from './rules';

export function panelBlockedReason(panel: PanelState): string | null {
  return blockedReason({
    recording: panel.recording !== null,
    processingOrSyncing: panel.activity !== null || panel.facts.syncing.size > 0,
    stoppedClip: panel.facts.stopped !== null,
    actionPending: panel.actionBusy || panel.starting,
  });
}
