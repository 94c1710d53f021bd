// The page of the selected artwork: heading and menu, the view of what is
// recorded, the recording controls, and the clips.

import { useEffect, useRef, useState } from 'react';
import type { Artwork } from '../account/api';
import { ClipsSection } from '../clips/ClipsSection';
import { ArtworkPicture } from '../account/ArtworkPicture';
import { Icon } from '../components/Icon';
import { clipCount } from '../shell/format';
import { PLAYER_COPY_LIMIT, useClipSource } from '../clips/clipSource';
import { useSelect, useStore } from '../state/store';
import { Gauge } from '../sync/Gauge';
import type { PanelApp } from './app';
import { Controls } from './Controls';
import { TITLE_LIMIT } from './Dialogs';
import { useFacts, usePanelApp } from './hooks';
import { Menu } from './Menu';
import { badgeText, pageState, recordDisabled, shownClipCount, trashDisabled } from './rules';
import './ArtworkPage.css';
import { PulseDot } from '../components/Pulse';

export function ArtworkPage() {
  const app = usePanelApp();
  const selected = useSelect([app.nav, app.library], () => {
    const id = app.nav.get().selectedId;
    return app.library.get().artworks.find((artwork) => artwork.id === id) ?? null;
  });
  if (!selected) return <EmptyLibrary app={app} />;
  return <ArtworkView app={app} artwork={selected} />;
}

function EmptyLibrary({ app }: { app: PanelApp }) {
  const loaded = useStore(app.library, (state) => state.loaded);
  const facts = useFacts(app);
  return (
    <section className="empty">
      <h1 className="empty-title">{loaded ? 'Nothing here yet' : 'Opening your library'}</h1>
      <p className="empty-text">{loaded ? 'Start an artwork to record how it is made.' : 'One moment…'}</p>
      {loaded && (
        <button
          type="button"
          className="btn btn-primary"
          onClick={app.openNew}
          disabled={facts.busy || !!facts.recording}
        >
          <Icon name="plus" size={16} />
          New artwork
        </button>
      )}
    </section>
  );
}

function ArtworkView({ app, artwork }: { app: PanelApp; artwork: Artwork }) {
  const facts = useFacts(app);
  const id = artwork.id;
  const list = useSelect([app.library, app.sync], () => app.clipListOf(id));
  const problem = useSelect([app.library, app.sync], () => app.problemOf(id));
  const renaming = useStore(app.dialogs, (state) => state.renaming);
  const imageToken = useStore(app.session, (state) => state.imageToken);
  const nav = useStore(app.nav, (state) => ({ highlight: state.highlight, pickedClip: state.pickedClip }), sameClips);
  const { clipPath, preview } = useStore(
    app.recording,
    (state) => ({ clipPath: state.clipPath, preview: state.preview }),
    (a, b) => a.clipPath === b.clipPath && a.preview === b.preview,
  );
  const windowApp = useSelect([app.recording, app.windows], () => app.windowOf(id).app);
  const state = pageState(facts, id);
  const badge = badgeText(facts, id);
  // Whether a time-lapse can play: asked again when the clips change.
  const clipKey = list.items.map((item) => item.path ?? item.name).join('\n');
  useEffect(() => {
    void app.lapses.refresh(id);
  }, [app, id, clipKey]);

  return (
    <section className="artwork" aria-label={artwork.title}>
      <header className="artwork-head">
        <ArtworkPicture artworkId={id} imagePath={artwork.imagePath} token={imageToken} className="artwork-thumb" />
        <div className="artwork-heading">
          {renaming ? <RenameForm app={app} artwork={artwork} /> : <h1 className="artwork-title">{artwork.title}</h1>}
          <p className="artwork-sub">Unpublished · {clipCount(shownClipCount(facts, id, list))}</p>
        </div>
        <span className={`badge badge-${badge.toLowerCase().replace(/[^a-z]/g, '')}`}>{badge}</span>
        <MoreMenu app={app} artwork={artwork} />
      </header>
      {problem && (
        <p className="problem" role="alert">
          <Icon name="warn" size={16} />
          {problem}
        </p>
      )}
      <View app={app} artwork={artwork} />
      <Controls app={app} artwork={artwork} />
      <section className="clips" aria-label="Clips">
        <header className="clips-head">
          <h2 className="clips-title">Clips</h2>
          <span className="clips-count">{clipCount(shownClipCount(facts, id, list))}</span>
        </header>
        <ClipsSection
          artwork={artwork}
          list={list}
          openShown={state !== 'ready'}
          recording={facts.recording?.artworkId === id ? facts.recording : null}
          activity={facts.activity?.artworkId === id ? facts.activity : null}
          stopped={facts.stopped?.artworkId === id ? facts.stopped : null}
          sending={facts.syncing.has(id)}
          clock={app.clock}
          clipPath={clipPath}
          preview={preview}
          highlight={nav.highlight}
          pickedClip={nav.pickedClip}
          windowApp={windowApp}
          busy={facts.busy}
          canRecord={!recordDisabled(facts)}
          onPick={app.nav.setPickedClip}
          onRecord={() => void app.record(id)}
          onRemove={app.removeTake}
          onReveal={(path) => void app.reveal(path)}
          onNotice={app.nav.showNotice}
        />
      </section>
    </section>
  );
}

const sameClips = (a: { highlight: string | null; pickedClip: string | null }, b: typeof a) =>
  a.highlight === b.highlight && a.pickedClip === b.pickedClip;

// The big picture: the live picture while recording or saving, else the
// window's thumbnail, a sketch of the window, or the artwork's picture.
function View({ app, artwork }: { app: PanelApp; artwork: Artwork }) {
  const facts = useFacts(app);
  const id = artwork.id;
  const preview = useStore(app.recording, (state) => state.preview);
  const imageToken = useStore(app.session, (state) => state.imageToken);
  const win = useSelect([app.recording, app.windows], () => app.windowOf(id), sameWindow);
  const saving = facts.activity?.artworkId === id ? facts.activity : null;
  const syncWork = facts.syncActivity?.artworkId === id ? facts.syncActivity : null;
  const activity = saving ?? syncWork;
  const recording = facts.recording?.artworkId === id ? facts.recording : null;
  const syncingHere = facts.syncing.has(id);
  const live = recording !== null && recording.pausedAt === null;
  const shot = preview || recording?.shot || win.thumbnail;
  const lapse = useStore(app.lapses, (state) => state.found[id] ?? null);
  // The path of the time-lapse playing; it plays only while nothing else
  // needs the view, and stops for good when something does.
  const [playing, setPlaying] = useState<string | null>(null);
  const playable = !recording && !saving && lapse !== null;
  if (playing !== null && (!playable || playing !== lapse.path)) setPlaying(null);
  if (playing !== null && lapse) {
    return (
      <div className="view view-playing">
        <LapsePlayer path={lapse.path} />
        <button
          type="button"
          className="btn btn-round view-close"
          aria-label="Close the time-lapse"
          data-tip="Close"
          data-tip-side="below"
          data-tip-align="end"
          onClick={() => setPlaying(null)}
        >
          <Icon name="close" size={16} />
        </button>
      </div>
    );
  }
  return (
    <div className="view">
      {(recording || saving) && shot ? (
        <img
          className="view-shot"
          src={shot}
          alt={preview ? (live ? 'Screen being recorded' : 'Recorded screen') : ''}
          draggable={false}
        />
      ) : win.thumbnail ? (
        <img className="view-shot" src={win.thumbnail} alt="" draggable={false} />
      ) : win.known ? (
        <div className="view-frame" aria-hidden="true">
          <div className="view-frame-bar">
            <span />
            <span />
            <span />
            <b>{win.app}</b>
          </div>
          <p>{win.text}</p>
        </div>
      ) : (
        <ArtworkPicture artworkId={id} imagePath={artwork.imagePath} token={imageToken} className="view-picture" />
      )}
      {live && (
        <span className="rec-tag">
          <PulseDot />
          REC
        </span>
      )}
      {activity && <Gauge activity={activity} />}
      {!activity && syncingHere && <span className="view-bar" aria-hidden="true" />}
      {playable && (
        <button type="button" className="view-play" onClick={() => setPlaying(lapse.path)}>
          <Icon name="play" size={14} />
          Play time-lapse
          <span className="view-play-len">{shortLength(Math.max(1, lapse.seconds))}</span>
        </button>
      )}
    </div>
  );
}

function LapsePlayer({ path }: { path: string }) {
  const source = useClipSource(path, PLAYER_COPY_LIMIT);
  if (source.failed) return <p className="view-failed">This time-lapse cannot be played here.</p>;
  return (
    <video
      className="view-video"
      src={source.src}
      controls
      autoPlay
      playsInline
      aria-label="Time-lapse"
      onError={source.onError}
    />
  );
}

// m:ss of a time-lapse's whole seconds. A time-lapse counts its whole
// seconds down, so one under a second long is shown as 0:01, not 0:00.
const shortLength = (seconds: number) => `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;

const sameWindow = (a: ReturnType<PanelApp['windowOf']>, b: ReturnType<PanelApp['windowOf']>) =>
  a.app === b.app && a.text === b.text && a.thumbnail === b.thumbnail && a.known === b.known;

function RenameForm({ app, artwork }: { app: PanelApp; artwork: Artwork }) {
  const busy = useFacts(app).busy;
  const [title, setTitle] = useState(artwork.title);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);
  return (
    <form
      className="rename"
      onSubmit={(event) => {
        event.preventDefault();
        void app.rename(artwork, title);
      }}
    >
      <input
        ref={field}
        className="field rename-input"
        aria-label="Title"
        maxLength={TITLE_LIMIT}
        value={title}
        onChange={(event) => setTitle(event.target.value)}
        spellCheck={false}
      />
      <button type="submit" className="btn btn-primary" disabled={busy || title.trim() === ''}>
        Save
      </button>
    </form>
  );
}

function MoreMenu({ app, artwork }: { app: PanelApp; artwork: Artwork }) {
  const facts = useFacts(app);
  const open = useStore(app.dialogs, (state) => state.moreOpen);
  // A time-lapse needs a clip kept on this computer, and one export runs at
  // a time.
  const hasClips = useSelect([app.library, app.sync], () => app.clipListOf(artwork.id).items.some((i) => !!i.path));
  const exporting = useStore(app.exports, (state) => state.phase === 'running');
  const exportDisabled = !hasClips || exporting;
  const opener = useRef<HTMLButtonElement>(null);
  const close = (refocus: boolean) => {
    app.dialogs.setMoreOpen(false);
    if (refocus) opener.current?.focus();
  };
  return (
    <div className="more">
      <button
        ref={opener}
        type="button"
        className="btn btn-round"
        aria-label="More"
        data-tip="More"
        data-tip-side="below"
        data-tip-align="end"
        aria-haspopup="menu"
        aria-expanded={open}
        data-menu-opener
        onClick={() => app.dialogs.setMoreOpen(!open)}
      >
        <Icon name="more" />
      </button>
      {open && (
        <Menu label="More" onClose={close} closeOnAnyClick className="menu-right">
          <button type="button" role="menuitem" onClick={() => app.openOnWeb(artwork.id)}>
            <Icon name="external" size={16} />
            Open on the web
          </button>
          <button type="button" role="menuitem" onClick={() => app.dialogs.setRenaming(true)}>
            <Icon name="pencil" size={16} />
            Rename
          </button>
          <button type="button" role="menuitem" onClick={() => void app.reveal()}>
            <Icon name="folder" size={16} />
            Show recordings folder
          </button>
          <button
            type="button"
            role="menuitem"
            disabled={exportDisabled}
            onClick={() => {
              opener.current?.focus();
              app.exports.open(artwork.id, artwork.title);
            }}
          >
            <Icon name="export" size={16} />
            Export time-lapse…
          </button>
          <hr role="separator" />
          <button
            type="button"
            role="menuitem"
            className="menu-danger"
            disabled={trashDisabled(facts, artwork.id)}
            onClick={() => {
              opener.current?.focus();
              app.openTrash(artwork.id);
            }}
          >
            <Icon name="trash" size={16} />
            Move to Trash
          </button>
        </Menu>
      )}
    </div>
  );
}
