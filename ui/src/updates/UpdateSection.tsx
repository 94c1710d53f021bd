// The update section: the running version, the check, what was found, the
// download's progress and the button that installs and restarts.

import { useId } from 'react';
import { downloadPercent, statusText } from './rules';
import { isLocked, updateStore, useUpdateState, type UpdateStore } from './store';
import './UpdateSection.css';

export interface UpdateSectionProps {
  // What the panel must finish before an update may start, if anything.
  blockedReason: () => string | null;
  store?: UpdateStore;
}

export function UpdateSection({ blockedReason, store = updateStore }: UpdateSectionProps) {
  const state = useUpdateState(store);
  const headingId = useId();
  const locked = isLocked(state);
  const checking = state.phase === 'checking';
  const available = state.phase === 'available';
  const downloading = state.phase === 'downloading';
  const reason = available || locked ? blockedReason() : null;
  const percent = downloadPercent(state);
  // The bar shows the percentage while downloading (no value while it is
  // unknown) and stays full while installing and restarting.
  const barValue = state.phase === 'downloading' ? (percent ?? undefined) : 100;

  return (
    <section className="settings-group update-section" aria-labelledby={headingId}>
      <h2 className="settings-heading" id={headingId}>
        Updates
      </h2>
      <div className="settings-card update-card">
        <div className="settings-line">
          <span className="update-name">
            Brivon Kelmar
            {state.version && <span className="update-version"> · {state.version}</span>}
          </span>
          <button type="button" className="btn" disabled={checking || locked} onClick={() => void store.check()}>
            {checking ? 'Checking…' : 'Check for updates'}
          </button>
        </div>
        <div className="update-body">
          <p className="update-status" role="status" aria-live="polite">
            {statusText(state)}
          </p>
          {locked && <progress className="update-bar" aria-label="Update download" max={100} value={barValue} />}
          {state.update?.notes && <p className="update-notes">{state.update.notes}</p>}
          {(available || locked) && (
            <div className="update-actions">
              <button
                type="button"
                className="btn btn-primary"
                disabled={locked || reason !== null}
                onClick={() => void store.install(blockedReason)}
              >
                {locked ? 'Updating…' : 'Update and restart'}
              </button>
              {downloading && (
                <button type="button" className="btn" onClick={() => void store.cancel()}>
                  Cancel
                </button>
              )}
            </div>
          )}
          {available && reason && <p className="update-blocked">{reason}</p>}
          {state.error && (
            <p className="update-error" role="alert">
              {state.error}
            </p>
          )}
        </div>
      </div>
      <p className="settings-note">Brivon checks at launch. Updates install and restart the app when you choose.</p>
    </section>
  );
}
