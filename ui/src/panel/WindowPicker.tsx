// The panel's window picker: which window of which application to record.

import { isArtProgram } from '../chooser/catalogue';
import { Icon } from '../components/Icon';
import { Dialog } from './Dialog';
import type { PanelState } from './usePanel';

export function WindowPicker({ panel }: { panel: PanelState }) {
  const picker = panel.picker;
  if (!picker) return null;
  const picked = picker.windows.some((window) => window.id === picker.picked);
  // Picking a window to record is open while an update downloads.
  const pickerBusy = picker.intent === 'record' ? panel.recordingBusy : panel.busy;
  return (
    <Dialog label="Choose a window" onClose={panel.closePicker} className="picker">
      <h2 className="dialog-title">Which window should Brivon record?</h2>
      <p className="dialog-text">Only this window is recorded. Other windows and your desktop are never captured.</p>
      {panel.error && (
        <p className="problem">
          {panel.error}
        </p>
      )}
      {picker.windows.length === 0 && !picker.loading ? (
        <p className="picker-empty">
          <Icon name="window" size={22} />
          No windows
        </p>
      ) : (
        <div className="picker-grid" aria-busy={picker.loading}>
          {picker.windows.map((window) => {
            const title = window.title || 'Untitled window';
            const on = window.id === picker.picked;
            return (
              <button
                key={window.id}
                type="button"
                className={on ? 'picker-tile is-picked' : 'picker-tile'}
                aria-label={`${window.app}, ${title}`}
                aria-pressed={on}
                onClick={() => panel.pickWindow(window.id)}
                onDoubleClick={() => panel.useWindow(window.id)}
              >
                <span className="picker-shot">
                  {window.thumbnail ? <img src={window.thumbnail} alt="" draggable={false} /> : <span className="picker-blank" />}
                  {on && (
                    <span className="picker-tick">
                      <Icon name="check" size={14} />
                    </span>
                  )}
                </span>
                <span className="picker-meta">
                  {isArtProgram(window.app) && <span className="chip">Art program</span>}
                  <span className="picker-app">{window.app}</span>
                  <span className="picker-title">{title}</span>
                </span>
              </button>
            );
          })}
        </div>
      )}
      <label className="check">
        <input
          type="checkbox"
          checked={picker.remember}
          onChange={(event) => panel.setPickerRemember(event.target.checked)}
        />
        Remember this window for {picker.title}
      </label>
      <div className="dialog-actions">
        <button type="button" className="btn btn-quiet" onClick={panel.refreshPicker} disabled={pickerBusy}>
          <Icon name="refresh" size={16} />
          Refresh
        </button>
        <span className="dialog-spacer" />
        <button type="button" className="btn" onClick={panel.closePicker}>
          Cancel
        </button>
        <button
          type="button"
          className="btn btn-primary"
          disabled={pickerBusy || !picked}
          onClick={() => panel.useWindow()}
        >
          {picker.intent === 'record' ? 'Start recording' : 'Use this window'}
        </button>
      </div>
    </Dialog>
  );
}
