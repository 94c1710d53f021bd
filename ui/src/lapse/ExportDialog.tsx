// The export dialog: how long the video to share runs, whether the proof
// card closes it, then the desktop's save dialog and the export's progress.

import { Dialog } from '../panel/Dialog';
import { usePanelApp } from '../panel/hooks';
import { useStore } from '../state/store';
import { EXPORT_LENGTHS, type ExportLength } from './store';
import './ExportDialog.css';

const LENGTH_NAMES: Record<ExportLength, string> = { 15: '15 s', 30: '30 s', 60: '60 s', 0: 'Whole' };

export function progressText(done: number, total: number, cancelling: boolean): string {
  if (cancelling) return 'Cancelling…';
  if (total <= 0) return 'Choose where to save the video…';
  return `Exporting… ${Math.min(100, Math.floor((done / total) * 100))} %`;
}

export function ExportDialog() {
  const app = usePanelApp();
  const state = useStore(app.exports, (s) => s);
  const running = state.phase === 'running';
  const share = state.total > 0 ? Math.min(1, state.done / state.total) : 0;
  return (
    <Dialog label="Export time-lapse" className="export" onClose={() => app.exports.close()}>
      <h2 className="dialog-title">Export time-lapse</h2>
      <p className="dialog-text">A video of “{state.title}” to share: up to 1080p, plays anywhere.</p>
      <div className="dialog-field">
        <span className="dialog-label" id="export-length">
          Length
        </span>
        <div className="export-lengths" role="radiogroup" aria-labelledby="export-length">
          {EXPORT_LENGTHS.map((length) => (
            <button
              key={length}
              type="button"
              role="radio"
              aria-checked={state.length === length}
              className={`export-length${state.length === length ? ' is-chosen' : ''}`}
              disabled={running}
              onClick={() => app.exports.setLength(length)}
            >
              {LENGTH_NAMES[length]}
            </button>
          ))}
        </div>
        <span className="export-note">
          {state.length === 0 ? 'The whole time-lapse, up to 3 minutes.' : 'Frames spread evenly over the whole work.'}
        </span>
      </div>
      <label className="export-card">
        <span className="export-card-text">
          <span>End with a proof card</span>
          <span className="export-note">
            Two seconds with the title, hours recorded, sealed clips, whether AI assistants were seen, and this
            computer’s key.
          </span>
        </span>
        <input
          type="checkbox"
          role="switch"
          className="switch"
          checked={state.endCard}
          disabled={running}
          onChange={(event) => app.exports.setEndCard(event.target.checked)}
        />
      </label>
      {running && (
        <div className="export-progress">
          <span className="export-bar" aria-hidden="true">
            <span style={{ transform: `scaleX(${share})` }} />
          </span>
          <span role="status">{progressText(state.done, state.total, state.cancelling)}</span>
        </div>
      )}
      {state.error && (
        <p className="export-error" role="alert">
          {state.error}
        </p>
      )}
      <div className="dialog-actions">
        {running ? (
          <button type="button" className="btn" disabled={state.cancelling} onClick={app.exports.cancel}>
            Cancel export
          </button>
        ) : (
          <>
            <button type="button" className="btn" onClick={() => app.exports.close()}>
              Cancel
            </button>
            <button type="button" className="btn btn-primary" onClick={() => void app.exports.start()}>
              Export…
            </button>
          </>
        )}
      </div>
    </Dialog>
  );
}
