// The settings page's account section.

import { accountName, avatarAddress, initialOf } from '../account/rules';
import { Avatar } from '../components/Avatar';
import { Icon } from '../components/Icon';
import { settings } from '../settings';
import { openAddress } from '../shell/http';
import type { PanelState } from './usePanel';

export function SettingsPage({ panel }: { panel: PanelState }) {
  const email = panel.session?.user?.email ?? '';
  const name = accountName(panel.profile, email);
  return (
    <section className="settings" aria-label="Settings">
      <h1 className="settings-title">Settings</h1>
      <div className="settings-group">
        <h2 className="settings-heading">Account</h2>
        <div className="settings-card">
          <div className="settings-account">
            <Avatar
              initial={initialOf(panel.profile, email)}
              url={avatarAddress(panel.profile, settings.webOrigin)}
              size={52}
            />
            <div className="settings-who">
              <p className="settings-name">{name}</p>
              {email !== name && <p className="settings-email">{email}</p>}
            </div>
            <button type="button" className="btn" onClick={() => void panel.logOut()}>
              <Icon name="logout" size={16} />
              Log out
            </button>
          </div>
          <button
            type="button"
            className="settings-row"
            onClick={() => openAddress(`${settings.webOrigin}/library`)}
          >
            <span>Your library on the web</span>
            <Icon name="external" size={16} />
          </button>
        </div>
      </div>
    </section>
  );
}
