// The clips of an artwork as tiles: one per clip, the open tile of the clip
// being made or just made, or a "+" tile that records the next one.

import { useEffect, useRef, useState } from 'react';
import type { Artwork } from '../account/api';
import { Icon, type IconName } from '../components/Icon';
import type { Activity } from '../recording/activity';
import { elapsedMs, useNow, type Clock } from '../recording/clock';
import type { StoppedClip } from '../recording/store';
import type { RecordingRecord } from '../shell/contract';
import { clipLength, exactTime, longLength, phaseName, recordingClock, relativeTime } from '../shell/format';
import type { ClipItem, ClipList } from './list';
import { clipColour, clipNote, clipStatus, isSynced, statusText, type ClipStatus } from './notes';
import { PLAYER_COPY_LIMIT, STILL_COPY_LIMIT, useClipSource } from './clipSource';
import './ClipsSection.css';
import { PulseDot, usePulseClass } from '../components/Pulse';

const HOVER_MS = 420;

function StatusMark({ status, synced }: { status: ClipStatus; synced: boolean }) {
  const icon = status === 'flag' ? 'warn' : status === 'online' ? 'cloudOk' : 'cloudUp';
  return (
    <span className="clip-marks" aria-hidden="true">
      {/* A flagged clip that is synced shows both. */}
      {status === 'flag' && synced && (
        <span className="clip-mark mark-online">
          <Icon name="cloudOk" size={14} />
        </span>
      )}
      {status === 'sending' ? (
        <SendingMark icon={icon} />
      ) : (
        <span className={`clip-mark mark-${status}`}>
          <Icon name={icon} size={14} />
        </span>
      )}
    </span>
  );
}

function SendingMark({ icon }: { icon: IconName }) {
  return (
    <span className={usePulseClass('clip-mark mark-sending')}>
      <Icon name={icon} size={14} />
    </span>
  );
}

// A still frame from the clip file: a muted video moved a little way in.
function StillFrame({ path }: { path: string }) {
  const source = useClipSource(path, STILL_COPY_LIMIT);
  if (!source.src || source.failed) return null;
  return (
    <video
      className="clip-still"
      src={source.src}
      muted
      preload="metadata"
      playsInline
      onLoadedMetadata={(event) => {
        const video = event.currentTarget;
        if (Number.isFinite(video.duration) && video.duration > 0.05) {
          video.currentTime = Math.min(0.5, Math.max(0.05, video.duration * 0.05));
        }
      }}
      onError={source.onError}
    />
  );
}

// The clip itself, playing in its card.
function ClipPlayer({ path, n }: { path: string; n: number }) {
  const source = useClipSource(path, PLAYER_COPY_LIMIT);
  if (!source.src) return null;
  return source.failed ? (
    <p className="clip-play-failed">This clip cannot be played here. Show it in its folder to open it.</p>
  ) : (
    <video
      className="clip-player"
      src={source.src}
      controls
      autoPlay
      playsInline
      aria-label={`Clip ${n}`}
      onError={source.onError}
    />
  );
}

type CardView = 'menu' | 'play' | 'details' | 'confirm';

interface Props {
  artwork: Artwork;
  list: ClipList;
  // The open tile stands for the clip being made or just made.
  openShown: boolean;
  // The artwork's own recording, backend work and stopped clip.
  recording: RecordingRecord | null;
  activity: Activity | null;
  stopped: StoppedClip | null;
  // The artwork syncs now or waits in the sync queue.
  sending: boolean;
  clock: Clock;
  clipPath: string | null;
  preview: string | null;
  highlight: string | null;
  pickedClip: string | null;
  windowApp: string;
  busy: boolean;
  canRecord: boolean;
  onPick: (key: string | null) => void;
  onRecord: () => void;
  // Removes the clip's file; true when it went.
  onRemove: (path: string) => Promise<boolean>;
  onReveal: (path: string | null) => void;
  onNotice: (text: string) => void;
}

export function ClipsSection(props: Props) {
  const { artwork, list, openShown, recording, activity, stopped, sending, highlight, pickedClip } = props;
  const id = artwork.id;
  const [card, setCard] = useState<{ key: string; view: CardView } | null>(null);
  const [hover, setHover] = useState<string | null>(null);
  const hoverTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const grid = useRef<HTMLDivElement>(null);
  const stoppedPath = stopped?.path ?? null;
  const now = useNow(props.clock, openShown && recording !== null && recording.pausedAt === null);
  const tiles = list.items.filter((item) => !(openShown && stoppedPath !== null && item.path === stoppedPath));
  const today = Date.now();

  // Cards close on a press outside every card and options button, and on Escape.
  useEffect(() => {
    if (!card) return;
    const press = (event: MouseEvent) => {
      if ((event.target as Element | null)?.closest?.('.clip-card, .clip-options')) return;
      setCard(null);
    };
    const key = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.stopPropagation();
        setCard(null);
      }
    };
    document.addEventListener('mousedown', press, true);
    window.addEventListener('keydown', key, true);
    return () => {
      document.removeEventListener('mousedown', press, true);
      window.removeEventListener('keydown', key, true);
    };
  }, [card]);

  // The clip kept or synced last comes into view.
  useEffect(() => {
    if (!highlight) return;
    grid.current?.querySelector('.clip.is-highlight')?.scrollIntoView({ block: 'nearest', behavior: 'smooth' });
  }, [highlight, list]);

  useEffect(() => () => clearTimeout(hoverTimer.current), []);

  const keyOf = (index: number) => `${id}:${index}`;

  async function remove(item: ClipItem, index: number) {
    if (!item.path) return;
    if (await props.onRemove(item.path)) {
      setCard(null);
      props.onNotice('Clip removed');
      if (index === tiles.length - 1 && pickedClip === keyOf(index)) {
        props.onPick(index > 0 ? keyOf(index - 1) : null);
      }
    }
  }

  const openTile = () => {
    const n = tiles.length + 1;
    const time = recording
      ? recordingClock(elapsedMs(recording, now))
      : clipLength(activity ? activity.seconds : (stopped?.seconds ?? 0));
    const name = recording
      ? `Clip ${n}, recording`
      : activity
        ? `Clip ${n}, ${phaseName(activity.phase)}`
        : `Clip ${n}, just added`;
    const status: ClipStatus = activity || sending ? 'sending' : 'new';
    const shot = recording ? props.preview || recording.shot : null;
    const key = props.clipPath ?? stoppedPath ?? 'open';
    return (
      <div key={key} className="clip-slot">
        <button
          type="button"
          className={`clip clip-open${pickedClip === keyOf(tiles.length) ? ' is-picked' : ''}`}
          style={{ background: clipColour(id, tiles.length) }}
          aria-label={name}
          onClick={() => {
            if (stopped) props.onPick(keyOf(tiles.length));
          }}
        >
          {shot ? (
            <img className="clip-still" src={shot} alt="" draggable={false} />
          ) : (
            stoppedPath && <StillFrame path={stoppedPath} />
          )}
          <span className="clip-n">{n}</span>
          <span className="clip-len">
            {recording && recording.pausedAt === null && <PulseDot />}
            {time}
          </span>
          <StatusMark status={status} synced={false} />
        </button>
      </div>
    );
  };

  return (
    <div className="clip-grid" ref={grid}>
      {tiles.map((item, index) => {
        const status = clipStatus(item, sending);
        const key = item.path ?? item.name;
        const cardOpen = card?.key === key;
        return (
          <div key={key} className="clip-slot">
            <button
              type="button"
              className={`clip${item.path && item.path === highlight ? ' is-highlight' : ''}${
                pickedClip === keyOf(index) ? ' is-picked' : ''
              }`}
              style={{ background: clipColour(id, index) }}
              aria-label={`Clip ${item.n}, added ${relativeTime(item.recordedAt, today)}, raw ${longLength(item.seconds)}, ${statusText(item, sending)}`}
              onClick={() => props.onPick(keyOf(index))}
              onMouseEnter={() => {
                clearTimeout(hoverTimer.current);
                hoverTimer.current = setTimeout(() => setHover(key), HOVER_MS);
              }}
              onMouseLeave={() => {
                clearTimeout(hoverTimer.current);
                setHover(null);
              }}
              onMouseDown={() => {
                clearTimeout(hoverTimer.current);
                setHover(null);
              }}
            >
              {item.path && <StillFrame path={item.path} />}
              <span className="clip-n">{item.n}</span>
              <span className="clip-len">{clipLength(item.seconds)}</span>
              <StatusMark status={status} synced={isSynced(item)} />
            </button>
            {hover === key && !cardOpen && (
              <span className="clip-tip" role="tooltip">
                <b>Clip {item.n}</b>
                {exactTime(item.recordedAt)}
              </span>
            )}
            <button
              type="button"
              className="clip-options"
              aria-label={`Clip ${item.n} options`}
              aria-expanded={cardOpen}
              onClick={() => setCard(cardOpen ? null : { key, view: 'menu' })}
            >
              <Icon name="more" size={16} />
            </button>
            {cardOpen && card && (
              <div
                className={`clip-card${card.view === 'play' ? ' clip-card-play' : ''}`}
                role="dialog"
                aria-label={`Clip ${item.n}`}
              >
                {card.view === 'menu' && (
                  <div className="clip-card-menu">
                    {item.path && (
                      <button type="button" onClick={() => setCard({ key, view: 'play' })}>
                        Play
                      </button>
                    )}
                    <button type="button" onClick={() => setCard({ key, view: 'details' })}>
                      View details
                    </button>
                    {status !== 'online' && status !== 'sending' && item.path && (
                      <button type="button" className="menu-danger" onClick={() => setCard({ key, view: 'confirm' })}>
                        Delete
                      </button>
                    )}
                  </div>
                )}
                {card.view === 'play' && item.path && <ClipPlayer path={item.path} n={item.n} />}
                {card.view === 'details' && (
                  <div className="clip-details">
                    <h3>Clip {item.n}</h3>
                    <p className="clip-details-sub">{artwork.title}</p>
                    <dl>
                      <dt>Added</dt>
                      <dd>{exactTime(item.recordedAt)}</dd>
                      <dt>Duration</dt>
                      <dd>{longLength(item.seconds)}</dd>
                      <dt>Window</dt>
                      <dd>{props.windowApp}</dd>
                      <dt>Sync</dt>
                      <dd>{statusText(item, sending)}</dd>
                    </dl>
                    {status === 'flag' && clipNote(item) && <p className="clip-note">{clipNote(item)}</p>}
                    <button
                      type="button"
                      className="btn"
                      disabled={!item.path}
                      onClick={() => props.onReveal(item.path)}
                    >
                      <Icon name="folder" size={16} />
                      Show in folder
                    </button>
                  </div>
                )}
                {card.view === 'confirm' && (
                  <div className="clip-confirm">
                    <h3>Delete this clip?</h3>
                    <p>It leaves this computer.</p>
                    <div className="dialog-actions">
                      <button type="button" className="btn" onClick={() => setCard({ key, view: 'menu' })}>
                        Cancel
                      </button>
                      <button
                        type="button"
                        className="btn btn-danger"
                        disabled={props.busy || !item.path}
                        onClick={() => void remove(item, index)}
                      >
                        Delete
                      </button>
                    </div>
                  </div>
                )}
              </div>
            )}
          </div>
        );
      })}
      {openShown ? (
        openTile()
      ) : (
        <div key="plus" className="clip-slot">
          <button
            type="button"
            className="clip clip-plus"
            aria-label={`Record clip ${tiles.length + 1}`}
            disabled={!props.canRecord}
            onClick={props.onRecord}
          >
            <Icon name="plus" size={22} />
          </button>
        </div>
      )}
    </div>
  );
}
