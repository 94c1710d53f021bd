// The panel's dialogs and menus: the new-artwork dialog and its title, the
// trash and discard confirmations, the More menu and the rename form.

import { createState } from '../state/store';

export interface DialogsState {
  newOpen: boolean;
  newTitle: string;
  // The artwork whose move to trash waits for confirmation.
  trashId: string | null;
  discardOpen: boolean;
  moreOpen: boolean;
  renaming: boolean;
}

export function createDialogs() {
  const state = createState<DialogsState>({
    newOpen: false,
    newTitle: '',
    trashId: null,
    discardOpen: false,
    moreOpen: false,
    renaming: false,
  });
  return {
    get: state.get,
    subscribe: state.subscribe,
    set: state.set,
    setNewTitle: (newTitle: string) => state.set({ newTitle }),
    closeNew: () => state.set({ newOpen: false }),
    closeTrash: () => state.set({ trashId: null }),
    openDiscard: () => state.set({ discardOpen: true }),
    closeDiscard: () => state.set({ discardOpen: false }),
    setMoreOpen: (moreOpen: boolean) => state.set({ moreOpen }),
    setRenaming: (renaming: boolean) => state.set({ renaming }),
    // Closes the topmost of them; false when none is open.
    escape(): boolean {
      const { newOpen, trashId, discardOpen, moreOpen, renaming } = state.get();
      if (newOpen) state.set({ newOpen: false });
      else if (trashId) state.set({ trashId: null });
      else if (discardOpen) state.set({ discardOpen: false });
      else if (moreOpen) state.set({ moreOpen: false });
      else if (renaming) state.set({ renaming: false });
      else return false;
      return true;
    },
  };
}

export type Dialogs = ReturnType<typeof createDialogs>;
