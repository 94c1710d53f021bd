// Shown while screen capture is not allowed; asks again every 1.5 s.

import { Icon } from '../components/Icon';
import { openScreenSettings, relaunch } from '../shell/commands';
import { pageOs } from '../shell/surface';
import { useStore } from '../state/store';
import { usePanelApp } from './hooks';
import './PermissionScreen.css';

export function PermissionScreen() {
  const app = usePanelApp();
  const mac = pageOs() === 'mac';
  const error = useStore(app.nav, (state) => state.error);
  const accessRefused = useStore(app.nav, (state) => state.errorCode === 'screen-access');
  const relaunchOffered = useStore(app.preferences, (state) => state.relaunchOffered);
  // What this desktop lacks, as the backend says it; a settings page is
  // offered only where one can help.
  const problem = useStore(app.preferences, (state) => state.desktop?.captureProblem ?? null);
  const settingsHelp = useStore(app.preferences, (state) => state.desktop?.screenSettings ?? true);
  return (
    <div className="permission">
      <div className="permission-art" aria-hidden="true">
        <span className="permission-row">
          <span className="permission-dot" />
          Brivon
          <span className="permission-switch" />
        </span>
      </div>
      <h1 className="signin-title">Screen recording</h1>
      <p className="signin-lede">
        {problem
          ? `${problem} Start Brivon on a desktop that offers it, then check again.`
          : mac
            ? 'Switch Brivon on in System Settings, then come back here.'
            : 'Screen recording needs Windows 10 or later. Allow it, then come back here.'}
      </p>
      <p className="line-error" role="alert">
        {error}
        {accessRefused && settingsHelp && (
          <>
            {' '}
            <button type="button" className="link" onClick={() => void openScreenSettings()}>
              Open Screen Recording settings
            </button>
          </>
        )}
      </p>
      <div className="permission-actions">
        {settingsHelp && (
          <button type="button" className="btn btn-primary btn-lg" onClick={() => void app.allowScreen()}>
            Allow
          </button>
        )}
        <button
          type="button"
          className="btn btn-round"
          data-tip="Check again."
          aria-label="Check again"
          onClick={() => void app.checkAgain()}
        >
          <Icon name="refresh" />
        </button>
      </div>
      {relaunchOffered && (
        <button type="button" className="link" onClick={() => void relaunch()}>
          Quit and reopen Brivon
        </button>
      )}
    </div>
  );
}
