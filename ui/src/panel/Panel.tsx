// The panel: the sign-in form, the permission screen, or the player layout
// of the library beside the selected artwork or the settings.

import { useEffect } from 'react';
import { SignIn } from '../account/SignIn';
import { Brand } from '../components/Brand';
import { Haze } from '../components/Haze';
import { shell } from '../shell/bridge';
import { panelBlockedReason } from '../updates/panelLink';
import { updateStore } from '../updates/store';
import { UpdateSection } from '../updates/UpdateSection';
import { ArtworkPage } from './ArtworkPage';
import { DiscardDialog, NewArtworkDialog, TrashDialog } from './Dialogs';
import { FooterBar } from './FooterBar';
import { WindowPicker } from './WindowPicker';
import { PermissionScreen } from './PermissionScreen';
import { SettingsPage } from './SettingsPage';
import { Sidebar } from './Sidebar';
import { usePanel } from './usePanel';

const PLAYER_MODES = new Set(['home', 'takes', 'recording', 'stopped', 'settings']);

export function Panel() {
  const panel = usePanel();
  const { mode } = panel;
  const player = PLAYER_MODES.has(mode.name);

  useEffect(() => {
    document.title = 'Brivon';
  }, []);

  // One update check when the panel first loads inside the shell.
  useEffect(() => {
    if (shell()) void updateStore.check();
  }, []);

  // Escape, pressed anywhere, closes one thing.
  const { escape } = panel;
  useEffect(() => {
    const key = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && escape()) event.preventDefault();
    };
    window.addEventListener('keydown', key);
    return () => window.removeEventListener('keydown', key);
  }, [escape]);

  return (
    <div className={player ? 'app player' : 'app'} data-mode={mode.name}>
      {mode.name === 'boot' && (
        <div className="boot" aria-busy="true">
          <Brand size={44} />
        </div>
      )}
      {(mode.name === 'signed-out' || mode.name === 'permission') && (
        <div className="gate">
          <Haze seed="brivon:sign-in" className="gate-art" />
          <div className="gate-veil" />
          <div className="gate-brand drag-region">
            <Brand size={30} />
          </div>
          <main className="gate-card">
            {mode.name === 'signed-out' ? <SignIn /> : <PermissionScreen panel={panel} />}
            <UpdateSection blockedReason={() => panelBlockedReason(panel)} />
          </main>
          <p className="gate-foot">Record one window. Show how the piece was made.</p>
        </div>
      )}
      {player && (
        <div className="player-layout">
          <Sidebar panel={panel} />
          <main className="stage">
            {panel.error && (
              <div className="banner" role="alert">
                {panel.error}
              </div>
            )}
            <div className="stage-scroll">
              {panel.page === 'settings' ? <SettingsPage panel={panel} /> : <ArtworkPage panel={panel} />}
            </div>
            <FooterBar panel={panel} />
          </main>
        </div>
      )}
      {player && (
        <p className="notice" role="status" aria-live="polite">
          {panel.notice}
        </p>
      )}
      {player && panel.newOpen && <NewArtworkDialog panel={panel} />}
      {player && panel.trashId && <TrashDialog panel={panel} />}
      {player && panel.discardOpen && <DiscardDialog panel={panel} />}
      {player && <WindowPicker panel={panel} />}
    </div>
  );
}
