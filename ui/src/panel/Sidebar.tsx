// The library side bar: search, one row per artwork, the account button.

import { useEffect } from 'react';
import { accountName, avatarAddress, initialOf } from '../account/rules';
import { ArtworkPicture } from '../components/ArtworkPicture';
import { Avatar } from '../components/Avatar';
import { Brand } from '../components/Brand';
import { Icon } from '../components/Icon';
import { settings } from '../settings';
import { shell } from '../shell/bridge';
import { useUpdateState } from '../updates/store';
import { matchesSearch } from './library';
import { newArtworkDisabled, rowStatus } from './rules';
import type { PanelState } from './usePanel';

export const LIBRARY_SHOWN_MARK = 'brivon-library-shown';

function startDragging(event: React.MouseEvent) {
  if (event.button !== 0 || event.target !== event.currentTarget) return;
  shell()?.window.startDragging().catch(() => {});
}

export function Sidebar({ panel }: { panel: PanelState }) {
  const email = panel.session?.user?.email ?? '';
  const shown = panel.artworks.filter((artwork) => matchesSearch(artwork, panel.search));
  const name = accountName(panel.profile, email) || 'Account';
  const currentId = panel.page === 'artwork' ? panel.selected?.id : undefined;
  const listed = panel.loaded && panel.artworks.length > 0;
  const updateState = useUpdateState();

  // A mark the start-up benchmark reads: the first moment the library shows.
  useEffect(() => {
    if (listed && performance.getEntriesByName(LIBRARY_SHOWN_MARK).length === 0) performance.mark(LIBRARY_SHOWN_MARK);
  }, [listed]);

  return (
    <aside className="sidebar" aria-label="Library">
      <div className="sidebar-top" onMouseDown={startDragging}>
        <Brand size={24} />
      </div>
      <div className="sidebar-head">
        <h2 className="sidebar-title">Artworks</h2>
        <button type="button" className="btn btn-sm" disabled={newArtworkDisabled(panel.facts)} onClick={panel.openNew}>
          <Icon name="plus" size={14} />
          New
        </button>
      </div>
      <label className="search">
        <Icon name="search" size={16} />
        <input
          type="search"
          placeholder="Search artworks"
          aria-label="Search artworks"
          value={panel.search}
          onChange={(event) => panel.setSearch(event.target.value)}
          spellCheck={false}
        />
      </label>
      <nav className="rows" aria-label="Artworks">
        {!panel.loaded && <p className="rows-note">Opening…</p>}
        {panel.loaded && shown.length === 0 && panel.search.trim() !== '' && <p className="rows-note">No match.</p>}
        {shown.map((artwork) => {
          const status = rowStatus(panel.facts, artwork.id, panel.clipListOf(artwork.id), panel.now);
          return (
          <button
            key={artwork.id}
            type="button"
            className={artwork.id === currentId ? 'row is-current' : 'row'}
            aria-current={artwork.id === currentId ? 'page' : undefined}
            onClick={() => panel.openArtwork(artwork)}
          >
            <ArtworkPicture
              artworkId={artwork.id}
              imagePath={artwork.imagePath}
              token={panel.imageToken}
              className="row-picture"
            />
            <span className="row-text">
              <span className="row-title" title={artwork.title}>
                {artwork.title}
              </span>
              <span className="row-status" title={status.tooltip}>
                {status.dot && <span className={status.dot === 'pulse' ? 'dot dot-pulse' : 'dot dot-still'} />}
                {status.text}
              </span>
            </span>
            {status.count !== undefined && <span className="row-count">{status.count}</span>}
          </button>
          );
        })}
      </nav>
      <button
        type="button"
        className={panel.page === 'settings' ? 'account is-current' : 'account'}
        onClick={panel.openSettings}
      >
        <Avatar initial={initialOf(panel.profile, email)} url={avatarAddress(panel.profile, settings.webOrigin)} />
        <span className="account-text">
          <span className="account-name">{name}</span>
          <span className="account-sub">{updateState.phase === 'available' ? 'Update available' : 'Settings and account'}</span>
        </span>
        <Icon name="settings" size={16} />
      </button>
    </aside>
  );
}
