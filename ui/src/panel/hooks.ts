// How the panel's components reach the panel: one panel per page, handed
// down by context, and read through selectors.

import { createContext, useContext } from 'react';
import { useSelect } from '../state/store';
import { updateStore } from '../updates/store';
import type { PanelApp } from './app';
import type { Facts } from './rules';

export const PanelContext = createContext<PanelApp | null>(null);

export function usePanelApp(): PanelApp {
  const app = useContext(PanelContext);
  if (!app) throw new Error('The panel is missing.');
  return app;
}

// What is going on, as the rules read it; a new object only when one of its
// parts changes.
export function useFacts(app: PanelApp): Facts {
  return useSelect([app.nav, app.recording, app.activity, app.sync, updateStore], app.facts);
}
