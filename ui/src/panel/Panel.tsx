// The panel: the sign-in form, the permission screen, or the player layout
// of the library beside the selected artwork or the settings.

import { useEffect } from 'react';
import { SignIn } from '../account/SignIn';
import { Brand } from '../components/Brand';
import { Haze } from '../components/Haze';
import { ArtworkPage } from './ArtworkPage';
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
            {panel.page === 'settings' ? <SettingsPage panel={panel} /> : <ArtworkPage panel={panel} />}
          </main>
        </div>
      )}
    </div>
  );
}
