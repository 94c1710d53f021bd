// The settings page: account, recording permissions and switch, trusted
// time-stamps, shortcuts, updates.

import { accountName, avatarAddress, initialOf } from '../account/rules';
import { Avatar } from '../components/Avatar';
import { Icon } from '../components/Icon';
import { settings } from '../settings';
import { openAddress } from '../shell/http';
import { pageOs } from '../shell/surface';
import { shallowEqual, useStore } from '../state/store';
import { UpdateSection } from '../updates/UpdateSection';
import { usePanelApp } from './hooks';
import { waitingStampsText } from './rules';
import './SettingsPage.css';

function TimeStampSection() {
  const app = usePanelApp();
  const stamps = useStore(app.preferences, (state) => state.timeStamps);
  // A build without an authority offers nothing here.
  if (!stamps?.authority) return null;
  return (
    <div className="settings-group">
      <h2 className="settings-heading">Trusted time</h2>
      <div className="settings-card">
        <label className="settings-line">
          <span>Time-stamp each clip</span>
          <input
            type="checkbox"
            role="switch"
            className="switch"
            checked={stamps.on}
            onChange={(event) => void app.preferences.setTimeStamps(event.target.checked)}
          />
        </label>
      </div>
      <p className="settings-note">
        {`${stamps.authority} vouches for when each clip and its signed facts existed. Only their SHA-256 fingerprints are sent, never the recording.`}
      </p>
      {stamps.waiting > 0 && <p className="settings-note">{waitingStampsText(stamps.waiting, stamps.on)}</p>}
    </div>
  );
}

function Keys({ keys }: { keys: string[] }) {
  return (
    <span className="keys">
      {keys.map((key) => (
        <kbd key={key}>{key}</kbd>
      ))}
    </span>
  );
}

export function SettingsPage() {
  const app = usePanelApp();
  const email = useStore(app.session, (state) => state.session?.user?.email ?? '');
  const profile = useStore(app.session, (state) => state.profile);
  const access = useStore(
    app.preferences,
    (state) => ({
      screen: state.screenAccess,
      input: state.inputAccess,
      minimize: state.minimize,
      // Until the desktop answers, the note reads as it does with a tray.
      tray: state.desktop?.trayShown ?? true,
    }),
    shallowEqual,
  );
  const name = accountName(profile, email);
  const mac = pageOs() === 'mac';
  const [ctrl, alt] = mac ? ['⌃', '⌥'] : ['Ctrl', 'Alt'];
  return (
    <section className="settings" aria-label="Settings">
      <h1 className="settings-title">Settings</h1>
      <div className="settings-group">
        <h2 className="settings-heading">Account</h2>
        <div className="settings-card">
          <div className="settings-account">
            <Avatar initial={initialOf(profile, email)} url={avatarAddress(profile, settings.webOrigin)} size={52} />
            <div className="settings-who">
              <p className="settings-name">{name}</p>
              {email !== name && <p className="settings-email">{email}</p>}
            </div>
            <button type="button" className="btn" onClick={() => void app.logOut()}>
              <Icon name="logout" size={16} />
              Log out
            </button>
          </div>
          <button type="button" className="settings-row" onClick={() => openAddress(`${settings.webOrigin}/library`)}>
            <span>Your library on the web</span>
            <Icon name="external" size={16} />
          </button>
        </div>
      </div>
      <div className="settings-group">
        <h2 className="settings-heading">Recording</h2>
        <div className="settings-card">
          <div className="settings-line">
            <span>Screen recording</span>
            {access.screen ? (
              <span className="settings-ok">Allowed</span>
            ) : (
              <button type="button" className="btn" onClick={() => void app.preferences.allowScreen()}>
                Allow
              </button>
            )}
          </div>
          <div className="settings-line">
            <span>Input monitoring</span>
            {access.input ? (
              <span className="settings-ok">Allowed</span>
            ) : (
              <button type="button" className="btn" onClick={() => void app.preferences.allowInput()}>
                Allow
              </button>
            )}
          </div>
          <label className="settings-line">
            <span>Minimize on record</span>
            <input
              type="checkbox"
              role="switch"
              className="switch"
              checked={access.minimize}
              onChange={(event) => app.preferences.setMinimize(event.target.checked)}
            />
          </label>
        </div>
        <p className="settings-note">
          Input monitoring notices mouse and keyboard input from other programs while you record.
        </p>
        <p className="settings-note">
          {access.tray
            ? 'Minimize on record steps the window aside when a recording starts. The clock stays in the menu bar or tray.'
            : 'Minimize on record steps the window aside when a recording starts. This desktop shows no tray icon, so the window waits in the taskbar.'}
        </p>
      </div>
      <TimeStampSection />
      <div className="settings-group">
        <h2 className="settings-heading">Shortcuts</h2>
        <div className="settings-card">
          <div className="settings-line">
            <span>Pause or resume</span>
            <Keys keys={[ctrl, alt, 'P']} />
          </div>
          <div className="settings-line">
            <span>Record or stop</span>
            <Keys keys={[ctrl, alt, 'R']} />
          </div>
        </div>
        <p className="settings-note">These work while another program is in front.</p>
      </div>
      <UpdateSection blockedReason={app.updateBlocked} />
    </section>
  );
}
