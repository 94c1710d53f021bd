// The panel's window picker: which window of which application to record.

import { WindowTile } from '../chooser/WindowTile';
import { Icon } from '../components/Icon';
import { useStore } from '../state/store';
import { Dialog } from './Dialog';
import './WindowPicker.css';
import { useFacts, usePanelApp } from './hooks';

export function WindowPicker() {
  const app = usePanelApp();
  const picker = useStore(app.picker, (state) => state.picker);
  const error = useStore(app.nav, (state) => state.error);
  const facts = useFacts(app);
  if (!picker) return null;
  const picked = picker.windows.some((window) => window.id === picker.picked);
  // Picking a window to record is open while an update downloads.
  const pickerBusy = picker.intent === 'record' ? (facts.recordingBusy ?? facts.busy) : facts.busy;
  return (
    <Dialog label="Choose a window" onClose={app.picker.close} className="picker">
      <h2 className="dialog-title">Which window should Brivon record?</h2>
      <p className="dialog-text">Only this window is recorded. Other windows and your desktop are never captured.</p>
      {error && <p className="problem">{error}</p>}
      {picker.windows.length === 0 && !picker.loading ? (
        <p className="picker-empty">
          <Icon name="window" size={22} />
          No windows
        </p>
      ) : (
        <div className="picker-grid" aria-busy={picker.loading}>
          {picker.windows.map((window) => (
            <WindowTile
              key={window.id}
              window={window}
              picked={window.id === picker.picked}
              tagArtPrograms
              className="picker-tile"
              onPick={() => app.picker.pick(window.id)}
              onChoose={() => app.useWindow(window.id)}
            />
          ))}
        </div>
      )}
      <label className="check">
        <input
          type="checkbox"
          checked={picker.remember}
          onChange={(event) => app.picker.setRemember(event.target.checked)}
        />
        Remember this window for {picker.title}
      </label>
      <div className="dialog-actions">
        <button type="button" className="btn btn-quiet" onClick={app.picker.refresh} disabled={pickerBusy}>
          <Icon name="refresh" size={16} />
          Refresh
        </button>
        <span className="dialog-spacer" />
        <button type="button" className="btn" onClick={app.picker.close}>
          Cancel
        </button>
        <button
          type="button"
          className="btn btn-primary"
          disabled={pickerBusy || !picked}
          onClick={() => app.useWindow()}
        >
          {picker.intent === 'record' ? 'Start recording' : 'Use this window'}
        </button>
      </div>
    </Dialog>
  );
}
