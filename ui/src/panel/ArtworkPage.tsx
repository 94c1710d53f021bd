// The page of the selected artwork: heading and menu, the view of what is
// recorded, the recording controls, and the clips.

import { useEffect, useRef, useState } from 'react';
import { ClipsSection } from '../clips/ClipsSection';
import { ArtworkPicture } from '../components/ArtworkPicture';
import { Icon } from '../components/Icon';
import { clipCount, sizeText } from '../shell/format';
import { Gauge } from '../sync/Gauge';
import type { Quality } from '../shell/storage';
import { TITLE_LIMIT } from './Dialogs';
import { Menu } from './Menu';
import {
  badgeText,
  changeWindowDisabled,
  isSyncActivity,
  pageState,
  qualityDisabled,
  recordDisabled,
  shownClipCount,
  stoppedSyncDisabled,
  syncCount,
  syncDisabled,
  timeCode,
  trashDisabled,
} from './rules';
import type { PanelState } from './usePanel';

export const QUALITIES: Record<Quality, { name: string; short: string; bitRate: number }> = {
  normal: { name: 'Normal', short: 'Norm', bitRate: 2_500_000 },
  saver: { name: 'Saver', short: 'Save', bitRate: 700_000 },
};

export const perHour = (quality: Quality) => `${sizeText(Math.round((QUALITIES[quality].bitRate / 8) * 3600))}/hr`;

export function ArtworkPage({ panel }: { panel: PanelState }) {
  const artwork = panel.selected;
  if (!artwork) {
    return (
      <section className="empty">
        <h1 className="empty-title">{panel.loaded ? 'Nothing here yet' : 'Opening your library'}</h1>
        <p className="empty-text">
          {panel.loaded ? 'Start an artwork to record how it is made.' : 'One moment…'}
        </p>
        {panel.loaded && (
          <button type="button" className="btn btn-primary" onClick={panel.openNew} disabled={panel.busy || !!panel.recording}>
            <Icon name="plus" size={16} />
            New artwork
          </button>
        )}
      </section>
    );
  }
  const { facts } = panel;
  const id = artwork.id;
  const list = panel.clipListOf(id);
  const problem = panel.problemOf(id);
  const state = pageState(facts, id);
  const badge = badgeText(facts, id);
  const activity = facts.activity?.artworkId === id ? facts.activity : null;
  const recording = facts.recording?.artworkId === id ? facts.recording : null;
  const syncingHere = facts.syncing.has(id);
  const win = panel.windowOf(id);

  return (
    <section className="artwork" aria-label={artwork.title}>
      <header className="artwork-head">
        <ArtworkPicture artworkId={id} imagePath={artwork.imagePath} token={panel.imageToken} className="artwork-thumb" />
        <div className="artwork-heading">
          {panel.renaming ? (
            <RenameForm panel={panel} />
          ) : (
            <h1 className="artwork-title">{artwork.title}</h1>
          )}
          <p className="artwork-sub">Unpublished · {clipCount(shownClipCount(facts, id, list))}</p>
        </div>
        <span className={`badge badge-${badge.toLowerCase().replace(/[^a-z]/g, '')}`}>{badge}</span>
        <MoreMenu panel={panel} />
      </header>
      {problem && (
        <p className="problem" role="alert">
          <Icon name="warn" size={16} />
          {problem}
        </p>
      )}
      <div className="view">
        {(recording || (activity && !isSyncActivity(activity))) && (panel.preview || recording?.shot || win.thumbnail) ? (
          <img
            className="view-shot"
            src={panel.preview || recording?.shot || win.thumbnail || ''}
            alt={panel.preview ? (recording && recording.pausedAt === null ? 'Screen being recorded' : 'Recorded screen') : ''}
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
          <ArtworkPicture artworkId={id} imagePath={artwork.imagePath} token={panel.imageToken} className="view-picture" />
        )}
        {recording && recording.pausedAt === null && (
          <span className="rec-tag">
            <span className="dot dot-pulse" />
            REC
          </span>
        )}
        {activity && <Gauge activity={activity} />}
        {!activity && syncingHere && <span className="view-bar" aria-hidden="true" />}
      </div>
      <Controls panel={panel} />
      <section className="clips" aria-label="Clips">
        <header className="clips-head">
          <h2 className="clips-title">Clips</h2>
          <span className="clips-count">{clipCount(shownClipCount(facts, id, list))}</span>
        </header>
        <ClipsSection panel={panel} artwork={artwork} list={list} state={state} />
      </section>
    </section>
  );
}

function RenameForm({ panel }: { panel: PanelState }) {
  const artwork = panel.selected!;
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
        void panel.rename(artwork, title);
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
      <button type="submit" className="btn btn-primary" disabled={panel.busy || title.trim() === ''}>
        Save
      </button>
    </form>
  );
}

function MoreMenu({ panel }: { panel: PanelState }) {
  const artwork = panel.selected!;
  const opener = useRef<HTMLButtonElement>(null);
  const close = (refocus: boolean) => {
    panel.setMoreOpen(false);
    if (refocus) opener.current?.focus();
  };
  return (
    <div className="more">
      <button
        ref={opener}
        type="button"
        className="btn btn-round"
        aria-label="More"
        title="More"
        aria-haspopup="menu"
        aria-expanded={panel.moreOpen}
        data-menu-opener
        onClick={() => panel.setMoreOpen(!panel.moreOpen)}
      >
        <Icon name="more" />
      </button>
      {panel.moreOpen && (
        <Menu label="More" onClose={close} closeOnAnyClick className="menu-right">
          <button type="button" role="menuitem" onClick={() => panel.openOnWeb(artwork.id)}>
            <Icon name="external" size={16} />
            Open on the web
          </button>
          <button type="button" role="menuitem" onClick={() => panel.setRenaming(true)}>
            <Icon name="pencil" size={16} />
            Rename
          </button>
          <button type="button" role="menuitem" onClick={() => void panel.reveal()}>
            <Icon name="folder" size={16} />
            Show recordings folder
          </button>
          <hr role="separator" />
          <button
            type="button"
            role="menuitem"
            className="menu-danger"
            disabled={trashDisabled(panel.facts, artwork.id)}
            onClick={() => {
              opener.current?.focus();
              panel.openTrash(artwork.id);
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

function Controls({ panel }: { panel: PanelState }) {
  const artwork = panel.selected!;
  const { facts } = panel;
  const id = artwork.id;
  const list = panel.clipListOf(id);
  const problem = panel.problemOf(id);
  const state = pageState(facts, id);
  const code = timeCode(facts, id, panel.now);
  const toSync = syncCount(facts, id, list);
  const syncingHere = facts.syncing.has(id);
  const win = panel.windowOf(id);
  const recording = facts.recording;

  return (
    <section className="controls" aria-label="Recording controls">
      <div className="timecode">
        <span className="timecode-time">{code.time}</span>
        <span className="timecode-label">{code.label}</span>
      </div>
      <div className="control-set" key={state}>
        {state === 'ready' && (
          <>
            <button
              type="button"
              className="btn btn-record btn-lg"
              disabled={recordDisabled(facts)}
              onClick={() => void panel.record(id)}
            >
              <span className="dot" />
              {list.items.length > 0 ? 'Resume' : 'Record'}
            </button>
            {toSync > 0 && (
              <button
                type="button"
                className="btn"
                title={syncingHere ? 'Syncing' : `Sync ${toSync} clips`}
                disabled={syncDisabled(facts, id, toSync, problem)}
                onClick={() => panel.queueSync(id)}
              >
                <Icon name="cloudUp" size={16} />
                Sync {toSync}
              </button>
            )}
          </>
        )}
        {state === 'recording' && recording && (
          <>
            <button type="button" className="btn btn-stop btn-lg" disabled={panel.recordingBusy} onClick={() => void panel.stop()}>
              <Icon name="stop" size={16} />
              Stop
            </button>
            <button type="button" className="btn" onClick={() => void panel.togglePause()}>
              <Icon name={recording.pausedAt === null ? 'pause' : 'play'} size={16} />
              {recording.pausedAt === null ? 'Pause' : 'Resume'}
            </button>
          </>
        )}
        {state === 'stopped' && (
          <>
            <button
              type="button"
              className="btn btn-primary btn-lg"
              disabled={stoppedSyncDisabled(facts, id, problem)}
              onClick={panel.syncStopped}
            >
              <Icon name="cloudUp" size={16} />
              Sync
            </button>
            <button type="button" className="btn" aria-label="Keep here" onClick={panel.keepStopped}>
              Keep
            </button>
            <button type="button" className="btn btn-quiet" onClick={panel.openDiscard}>
              Delete
            </button>
          </>
        )}
      </div>
      <div className="control-side">
        <button
          type="button"
          className="window-button"
          aria-label={`Change window, ${win.app}, ${win.text}`}
          disabled={changeWindowDisabled(facts, id)}
          onClick={() => void panel.openPicker(id, artwork.title, 'remember')}
        >
          <Icon name="window" size={16} />
          <span className="window-button-text">
            <span className="window-button-app">{win.app}</span>
            <span className="window-button-title">{win.text}</span>
          </span>
        </button>
        <QualityButton panel={panel} disabled={qualityDisabled(facts, id)} />
      </div>
    </section>
  );
}

function QualityButton({ panel, disabled }: { panel: PanelState; disabled: boolean }) {
  const [open, setOpen] = useState(false);
  const opener = useRef<HTMLButtonElement>(null);
  const chosen = QUALITIES[panel.quality];
  // The menu goes when the page stops being idle.
  useEffect(() => {
    if (disabled) setOpen(false);
  }, [disabled]);
  return (
    <div className="quality">
      <button
        ref={opener}
        type="button"
        className="btn btn-quiet quality-button"
        aria-label={`Quality, ${chosen.name}, ${perHour(panel.quality)}`}
        aria-haspopup="menu"
        aria-expanded={open}
        data-menu-opener
        disabled={disabled}
        onClick={() => setOpen(!open)}
      >
        Quality <b>{chosen.short}</b>
        <Icon name="chevron" size={14} />
      </button>
      {open && (
        <Menu
          label="Quality"
          className="menu-up"
          onClose={(refocus) => {
            setOpen(false);
            if (refocus) opener.current?.focus();
          }}
        >
          {(Object.keys(QUALITIES) as Quality[]).map((key) => (
            <button
              key={key}
              type="button"
              role="menuitemradio"
              aria-checked={panel.quality === key}
              onClick={() => {
                panel.chooseQuality(key);
                setOpen(false);
                opener.current?.focus();
              }}
            >
              <span className="menu-tick">{panel.quality === key && <Icon name="check" size={14} />}</span>
              <span className="menu-grow">{QUALITIES[key].name}</span>
              <span className="menu-note">{perHour(key)}</span>
            </button>
          ))}
        </Menu>
      )}
    </div>
  );
}
