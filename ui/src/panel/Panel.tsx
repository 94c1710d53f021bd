// The panel: the sign-in form, the permission screen, or the player layout
// of the library beside the selected artwork or the settings.

import { useEffect, useState } from 'react';
import { SignIn } from '../account/SignIn';
import { Brand } from '../components/Brand';
import { Haze } from '../components/Haze';
import { shell } from '../shell/bridge';
import { shallowEqual, useStore } from '../state/store';
import { updateStore } from '../updates/store';
import { UpdateSection } from '../updates/UpdateSection';
import { createPanel, type PanelApp } from './app';
import { ArtworkPage } from './ArtworkPage';
import { realBackend } from './backend';
import { DiscardDialog, NewArtworkDialog, TrashDialog } from './Dialogs';
import { ExportDialog } from '../lapse/ExportDialog';
import { FooterBar } from './FooterBar';
import { PanelContext } from './hooks';
import { PermissionScreen } from './PermissionScreen';
import { SettingsPage } from './SettingsPage';
import { Sidebar } from './Sidebar';
import { WindowPicker } from './WindowPicker';
import './Panel.css';

const PLAYER_MODES = new Set(['home', 'takes', 'recording', 'stopped', 'settings']);

let started: PanelApp | null = null;

// The page's one panel, made and connected once. Called as the page's
// script runs, before the first render, so that the first questions to the
// backend are on their way while the page still loads.
export function startPanel(): PanelApp {
  if (!started) {
    started = createPanel(realBackend);
    started.connect();
  }
  return started;
}

export function Panel() {
  const [app] = useState(startPanel);

  useEffect(() => {
    document.title = 'Brivon';
    // One update check when the panel first loads inside the shell.
    if (shell()) void updateStore.check();
  }, []);

  // Escape, pressed anywhere, closes one thing.
  useEffect(() => {
    const key = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && app.escape()) event.preventDefault();
    };
    window.addEventListener('keydown', key);
    return () => window.removeEventListener('keydown', key);
  }, [app]);

  return (
    <PanelContext.Provider value={app}>
      <PanelView app={app} />
    </PanelContext.Provider>
  );
}

function PanelView({ app }: { app: PanelApp }) {
  const mode = useStore(app.nav, (state) => state.mode.name);
  const player = PLAYER_MODES.has(mode);
  return (
    <div className={player ? 'app player' : 'app'} data-mode={mode}>
      {mode === 'boot' && (
        <div className="boot" aria-busy="true">
          <Brand size={44} />
        </div>
      )}
      {(mode === 'signed-out' || mode === 'permission') && (
        <div className="gate">
          <Haze seed="brivon:sign-in" className="gate-art" />
          <div className="gate-veil" />
          <div className="gate-brand drag-region">
            <Brand size={30} />
          </div>
          <main className="gate-card">
            {mode === 'signed-out' ? <SignIn /> : <PermissionScreen />}
            <UpdateSection blockedReason={app.updateBlocked} />
          </main>
          <p className="gate-foot">Record one window. Show how the piece was made.</p>
        </div>
      )}
      {player && (
        <>
          <div className="player-layout">
            <Sidebar />
            <main className="stage">
              <ErrorBanner app={app} />
              <div className="stage-scroll">
                <StagePage app={app} />
              </div>
              <FooterBar />
            </main>
          </div>
          <Notice app={app} />
          <PanelDialogs app={app} />
          <WindowPicker />
        </>
      )}
    </div>
  );
}

function ErrorBanner({ app }: { app: PanelApp }) {
  const error = useStore(app.nav, (state) => state.error);
  if (!error) return null;
  return (
    <div className="banner" role="alert">
      {error}
    </div>
  );
}

function StagePage({ app }: { app: PanelApp }) {
  const page = useStore(app.nav, (state) => state.page);
  return page === 'settings' ? <SettingsPage /> : <ArtworkPage />;
}

function Notice({ app }: { app: PanelApp }) {
  const notice = useStore(app.nav, (state) => state.notice);
  return (
    <p className="notice" role="status" aria-live="polite">
      {notice}
    </p>
  );
}

function PanelDialogs({ app }: { app: PanelApp }) {
  const { newOpen, trashId, discardOpen } = useStore(
    app.dialogs,
    (state) => ({ newOpen: state.newOpen, trashId: state.trashId, discardOpen: state.discardOpen }),
    shallowEqual,
  );
  const exportOpen = useStore(app.exports, (state) => state.artworkId !== null);
  return (
    <>
      {newOpen && <NewArtworkDialog />}
      {trashId && <TrashDialog />}
      {discardOpen && <DiscardDialog />}
      {exportOpen && <ExportDialog />}
    </>
  );
}
