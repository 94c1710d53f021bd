// The library side bar: search, one row per artwork, the account button.

import { useEffect } from 'react';
import type { Artwork } from '../account/api';
import { accountName, avatarAddress, initialOf } from '../account/rules';
import { ArtworkPicture } from '../account/ArtworkPicture';
import { Avatar } from '../components/Avatar';
import { Brand } from '../components/Brand';
import { Icon } from '../components/Icon';
import { useNow } from '../recording/clock';
import { settings } from '../settings';
import { shell } from '../shell/bridge';
import { useSelect, useStore } from '../state/store';
import { useUpdateState } from '../updates/store';
import type { PanelApp } from './app';
import { useFacts, usePanelApp } from './hooks';
import { matchesSearch } from './library';
import { newArtworkDisabled, rowStatus } from './rules';
import './Sidebar.css';
import { PulseDot } from '../components/Pulse';

export const LIBRARY_SHOWN_MARK = 'brivon-library-shown';

function startDragging(event: React.MouseEvent) {
  if (event.button !== 0 || event.target !== event.currentTarget) return;
  shell()
    ?.window.startDragging()
    .catch(() => {});
}

export function Sidebar() {
  const app = usePanelApp();
  const facts = useFacts(app);
  const search = useStore(app.nav, (state) => state.search);
  const loaded = useStore(app.library, (state) => state.loaded);
  const artworks = useSelect([app.library, app.sync], app.ordered);
  const shown = artworks.filter((artwork) => matchesSearch(artwork, search));
  const listed = loaded && artworks.length > 0;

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
        <button type="button" className="btn btn-sm" disabled={newArtworkDisabled(facts)} onClick={app.openNew}>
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
          value={search}
          onChange={(event) => app.nav.setSearch(event.target.value)}
          spellCheck={false}
        />
      </label>
      <nav className="rows" aria-label="Artworks">
        {!loaded && <p className="rows-note">Opening…</p>}
        {loaded && shown.length === 0 && search.trim() !== '' && <p className="rows-note">No match.</p>}
        {shown.map((artwork) => (
          <Row key={artwork.id} app={app} artwork={artwork} />
        ))}
      </nav>
      <AccountButton app={app} />
    </aside>
  );
}

function Row({ app, artwork }: { app: PanelApp; artwork: Artwork }) {
  const facts = useFacts(app);
  const current = useStore(app.nav, (state) => state.page === 'artwork' && state.selectedId === artwork.id);
  const imageToken = useStore(app.session, (state) => state.imageToken);
  const list = useSelect([app.library, app.sync], () => app.clipListOf(artwork.id));
  // Only a recording row shows a running clock.
  const recordingHere = facts.recording?.artworkId === artwork.id && facts.recording.pausedAt === null;
  const now = useNow(app.clock, recordingHere);
  const status = rowStatus(facts, artwork.id, list, now);
  return (
    <button
      type="button"
      className={current ? 'row is-current' : 'row'}
      aria-current={current ? 'page' : undefined}
      onClick={() => app.openArtwork(artwork)}
    >
      <ArtworkPicture artworkId={artwork.id} imagePath={artwork.imagePath} token={imageToken} className="row-picture" />
      <span className="row-text">
        <span className="row-title">{artwork.title}</span>
        <span className="row-status">
          {status.dot === 'pulse' && <PulseDot />}
          {status.dot === 'still' && <span className="dot dot-still" />}
          {status.tooltip && status.tooltip !== status.text && (
            <span className="visually-hidden">{status.tooltip}, </span>
          )}
          {status.text}
        </span>
      </span>
      {status.count !== undefined && <span className="row-count">{status.count}</span>}
    </button>
  );
}

function AccountButton({ app }: { app: PanelApp }) {
  const email = useStore(app.session, (state) => state.session?.user?.email ?? '');
  const profile = useStore(app.session, (state) => state.profile);
  const onSettings = useStore(app.nav, (state) => state.page === 'settings');
  const updateState = useUpdateState();
  const name = accountName(profile, email) || 'Account';
  return (
    <button type="button" className={onSettings ? 'account is-current' : 'account'} onClick={app.openSettings}>
      <Avatar initial={initialOf(profile, email)} url={avatarAddress(profile, settings.webOrigin)} />
      <span className="account-text">
        <span className="account-name">{name}</span>
        <span className="account-sub">
          {updateState.phase === 'available' ? 'Update available' : 'Settings and account'}
        </span>
      </span>
      <Icon name="settings" size={16} />
    </button>
  );
}
