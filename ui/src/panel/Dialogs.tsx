// The new-artwork, trash and discard dialogs.

import { useStore } from '../state/store';
import { Dialog } from './Dialog';
import { useFacts, usePanelApp } from './hooks';

export const TITLE_LIMIT = 80;

export function NewArtworkDialog() {
  const app = usePanelApp();
  const busy = useFacts(app).busy;
  const title = useStore(app.dialogs, (state) => state.newTitle);
  const empty = title.trim() === '';
  return (
    <Dialog label="New artwork" onClose={app.dialogs.closeNew}>
      <form
        onSubmit={(event) => {
          event.preventDefault();
          void app.create();
        }}
      >
        <h2 className="dialog-title">New artwork</h2>
        <p className="dialog-text">Give it a title. You can change it later.</p>
        <label className="dialog-field">
          <span className="dialog-label">Title</span>
          <input
            className="field"
            aria-label="Title"
            maxLength={TITLE_LIMIT}
            placeholder="Untitled"
            value={title}
            onChange={(event) => app.dialogs.setNewTitle(event.target.value)}
            spellCheck={false}
          />
        </label>
        <div className="dialog-actions">
          <button type="button" className="btn" onClick={app.dialogs.closeNew}>
            Cancel
          </button>
          <button type="submit" className="btn btn-primary" disabled={busy || empty}>
            {busy ? 'Creating' : 'Create'}
          </button>
        </div>
      </form>
    </Dialog>
  );
}

export function TrashDialog() {
  const app = usePanelApp();
  const busy = useFacts(app).busy;
  const title = useStore(app.dialogs, (state) => (state.trashId ? app.titleOf(state.trashId) : ''));
  return (
    <Dialog label={`Move “${title}” to Trash?`} onClose={app.dialogs.closeTrash}>
      <h2 className="dialog-title">Move “{title}” to Trash?</h2>
      <p className="dialog-text">You can restore it from the web.</p>
      <div className="dialog-actions">
        <button type="button" className="btn" disabled={busy} onClick={app.dialogs.closeTrash}>
          Cancel
        </button>
        <button type="button" className="btn btn-danger" disabled={busy} onClick={() => void app.confirmTrash()}>
          Move to Trash
        </button>
      </div>
    </Dialog>
  );
}

export function DiscardDialog() {
  const app = usePanelApp();
  const facts = useFacts(app);
  const recordingBusy = facts.recordingBusy ?? facts.busy;
  return (
    <Dialog label="Delete this clip?" onClose={app.dialogs.closeDiscard}>
      <h2 className="dialog-title">Delete this clip?</h2>
      <p className="dialog-text">It is only on this computer. This can’t be undone.</p>
      <div className="dialog-actions">
        <button
          type="button"
          className="btn"
          disabled={recordingBusy}
          onClick={app.dialogs.closeDiscard}
          data-autofocus
        >
          Keep
        </button>
        <button
          type="button"
          className="btn btn-danger"
          disabled={recordingBusy}
          onClick={() => void app.confirmDiscard()}
        >
          Delete
        </button>
      </div>
    </Dialog>
  );
}
