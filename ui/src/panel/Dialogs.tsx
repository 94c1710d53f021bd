// The new-artwork, trash and discard dialogs.

import { Dialog } from './Dialog';
import type { PanelState } from './usePanel';

export const TITLE_LIMIT = 80;

export function NewArtworkDialog({ panel }: { panel: PanelState }) {
  const empty = panel.newTitle.trim() === '';
  return (
    <Dialog label="New artwork" onClose={panel.closeNew}>
      <form
        onSubmit={(event) => {
          event.preventDefault();
          void panel.create();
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
            value={panel.newTitle}
            onChange={(event) => panel.setNewTitle(event.target.value)}
            spellCheck={false}
          />
        </label>
        <div className="dialog-actions">
          <button type="button" className="btn" onClick={panel.closeNew}>
            Cancel
          </button>
          <button type="submit" className="btn btn-primary" disabled={panel.busy || empty}>
            {panel.busy ? 'Creating' : 'Create'}
          </button>
        </div>
      </form>
    </Dialog>
  );
}

export function TrashDialog({ panel }: { panel: PanelState }) {
  const artwork = panel.artworks.find((entry) => entry.id === panel.trashId);
  const title = artwork?.title ?? '';
  return (
    <Dialog label={`Move “${title}” to Trash?`} onClose={panel.closeTrash}>
      <h2 className="dialog-title">Move “{title}” to Trash?</h2>
      <p className="dialog-text">You can restore it from the web.</p>
      <div className="dialog-actions">
        <button type="button" className="btn" disabled={panel.busy} onClick={panel.closeTrash}>
          Cancel
        </button>
        <button type="button" className="btn btn-danger" disabled={panel.busy} onClick={() => void panel.confirmTrash()}>
          Move to Trash
        </button>
      </div>
    </Dialog>
  );
}

export function DiscardDialog({ panel }: { panel: PanelState }) {
  return (
    <Dialog label="Delete this clip?" onClose={panel.closeDiscard}>
      <h2 className="dialog-title">Delete this clip?</h2>
      <p className="dialog-text">It is only on this computer. This can’t be undone.</p>
      <div className="dialog-actions">
        <button type="button" className="btn" disabled={panel.recordingBusy} onClick={panel.closeDiscard} data-autofocus>
          Keep
        </button>
        <button type="button" className="btn btn-danger" disabled={panel.recordingBusy} onClick={() => void panel.confirmDiscard()}>
          Delete
        </button>
      </div>
    </Dialog>
  );
}
