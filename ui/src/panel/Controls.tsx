// The recording controls under the artwork's view: the time code, the
// actions of the page's state, the window button and the quality.

import { useEffect, useRef, useState } from 'react';
import type { Artwork } from '../account/api';
import { Icon } from '../components/Icon';
import { useNow } from '../recording/clock';
import { clipCount } from '../shell/format';
import type { Quality } from '../shell/storage';
import { perHour, QUALITIES } from '../recording/quality';
import { useSelect, useStore } from '../state/store';
import type { PanelApp } from './app';
import { useFacts } from './hooks';
import { Menu } from './Menu';
import {
  changeWindowDisabled,
  pageState,
  qualityDisabled,
  recordDisabled,
  stopDisabled,
  stoppedSyncDisabled,
  syncCount,
  syncDisabled,
  timeCode,
} from './rules';
import './Controls.css';

export function Controls({ app, artwork }: { app: PanelApp; artwork: Artwork }) {
  const facts = useFacts(app);
  const id = artwork.id;
  const list = useSelect([app.library, app.sync], () => app.clipListOf(id));
  const problem = useSelect([app.library, app.sync], () => app.blockingProblemOf(id));
  const failed = useSelect([app.library, app.sync], () => app.syncFailureOf(id) !== '');
  const win = useSelect(
    [app.recording, app.windows],
    () => app.windowOf(id),
    (a, b) => a.app === b.app && a.text === b.text,
  );
  const state = pageState(facts, id);
  const toSync = syncCount(facts, id, list);
  const syncingHere = facts.syncing.has(id);
  const recording = facts.recording;

  return (
    <section className="controls" aria-label="Recording controls">
      <TimeCode app={app} id={id} />
      <div className="control-set" key={state}>
        {state === 'ready' && (
          <>
            <button
              type="button"
              className="btn btn-record btn-lg"
              disabled={recordDisabled(facts)}
              onClick={() => void app.record(id)}
            >
              <span className="dot" />
              {/* Every recording is a new clip, the artwork's first or its next. */}
              Record
            </button>
            {toSync > 0 && (
              <button
                type="button"
                className="btn"
                data-tip={syncingHere ? 'Syncing' : `Sync ${clipCount(toSync)}`}
                disabled={syncDisabled(facts, id, toSync, problem)}
                onClick={() => app.queueSync(id)}
              >
                <Icon name="cloudUp" size={16} />
                {failed && !problem ? 'Retry sync' : `Sync ${toSync}`}
              </button>
            )}
          </>
        )}
        {state === 'recording' && recording && (
          <>
            <button
              type="button"
              className="btn btn-stop btn-lg"
              disabled={stopDisabled(facts)}
              onClick={() => void app.stop()}
            >
              <Icon name="stop" size={16} />
              Stop
            </button>
            <button type="button" className="btn" onClick={() => void app.togglePause()}>
              <Icon name={recording.pausedAt === null ? 'pause' : 'play'} size={16} />
              {recording.pausedAt === null ? 'Pause' : 'Resume'}
            </button>
            {/* The panel's own way to drop the clip being recorded, tray or no tray. */}
            <button
              type="button"
              className="btn btn-quiet"
              aria-label="Delete this clip"
              disabled={stopDisabled(facts)}
              onClick={app.dialogs.openDiscard}
            >
              Delete
            </button>
          </>
        )}
        {state === 'stopped' && (
          <>
            <button
              type="button"
              className="btn btn-primary btn-lg"
              disabled={stoppedSyncDisabled(facts, id, problem)}
              onClick={app.syncStopped}
            >
              <Icon name="cloudUp" size={16} />
              Sync
            </button>
            <button type="button" className="btn" aria-label="Keep here" onClick={app.keepStopped}>
              Keep
            </button>
            <button type="button" className="btn btn-quiet" onClick={app.dialogs.openDiscard}>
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
          onClick={() => void app.openPicker(id, artwork.title, 'remember')}
        >
          <Icon name="window" size={16} />
          <span className="window-button-text">
            <span className="window-button-app">{win.app}</span>
            <span className="window-button-title">{win.text}</span>
          </span>
        </button>
        <QualityButton app={app} disabled={qualityDisabled(facts, id)} />
      </div>
    </section>
  );
}

// The time code alone follows the clock.
function TimeCode({ app, id }: { app: PanelApp; id: string }) {
  const facts = useFacts(app);
  const running = facts.recording?.artworkId === id && facts.recording.pausedAt === null;
  const code = timeCode(facts, id, useNow(app.clock, running));
  return (
    <div className="timecode">
      <span className="timecode-time">{code.time}</span>
      <span className="timecode-label">{code.label}</span>
    </div>
  );
}

function QualityButton({ app, disabled }: { app: PanelApp; disabled: boolean }) {
  const quality = useStore(app.preferences, (state) => state.quality);
  const [open, setOpen] = useState(false);
  const opener = useRef<HTMLButtonElement>(null);
  const chosen = QUALITIES[quality];
  // The menu goes when the page stops being idle.
  const shown = open && !disabled;
  useEffect(() => {
    if (disabled) setOpen(false);
  }, [disabled]);
  return (
    <div className="quality">
      <button
        ref={opener}
        type="button"
        className="btn btn-quiet quality-button"
        aria-label={`Quality, ${chosen.name}, ${perHour(quality)}`}
        aria-haspopup="menu"
        aria-expanded={shown}
        data-menu-opener
        disabled={disabled}
        onClick={() => setOpen(!open)}
      >
        Quality <b>{chosen.short}</b>
        <Icon name="chevron" size={14} />
      </button>
      {shown && (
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
              aria-checked={quality === key}
              onClick={() => {
                app.chooseQuality(key);
                setOpen(false);
                opener.current?.focus();
              }}
            >
              <span className="menu-tick">{quality === key && <Icon name="check" size={14} />}</span>
              <span className="menu-grow">{QUALITIES[key].name}</span>
              <span className="menu-note">{perHour(key)}</span>
            </button>
          ))}
        </Menu>
      )}
    </div>
  );
}
