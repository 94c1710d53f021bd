// The chooser window: the open windows as tiles for one artwork. The pick
// goes to the panel as "chooser-confirm", and the chooser closes itself.

import { useCallback, useEffect, useRef, useState } from 'react';
import { huePair } from '../components/haze';
import { Haze } from '../components/Haze';
import { Icon } from '../components/Icon';
import { inShell, shell } from '../shell/bridge';
import { chooserSession, inputAccessGranted, listWindows, requestInputAccess } from '../shell/commands';
import { listen } from '../shell/events';
import type { ChooserSession, WindowRecord } from '../shell/contract';
import type { RememberedWindow } from '../shell/storage';
import { defaultChoice, isRemembered, windowOrder } from './rules';
import { SAMPLE_PICKED, SAMPLE_SESSION, SAMPLE_WINDOWS } from './sample';
import { WindowTile } from './WindowTile';
import './Chooser.css';

export const LIST_FAILED_TEXT = 'The windows could not be listed.';

function rememberedOf(session: ChooserSession | null): RememberedWindow | null {
  if (!session || typeof session.rememberedApp !== 'string' || session.rememberedApp === '') return null;
  return { app: session.rememberedApp, title: session.rememberedTitle ?? '' };
}

export function Chooser({ preview }: { preview: boolean }) {
  const [session, setSession] = useState<ChooserSession | null>(preview ? SAMPLE_SESSION : null);
  const [windows, setWindows] = useState<WindowRecord[]>(preview ? SAMPLE_WINDOWS : []);
  const [picked, setPicked] = useState<number | null>(preview ? SAMPLE_PICKED : null);
  const [remember, setRemember] = useState(true);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [inputAccess, setInputAccess] = useState(true);
  const pickedRef = useRef(picked);
  pickedRef.current = picked;

  const load = useCallback(
    async (keepPick: boolean) => {
      if (preview) return;
      setBusy(true);
      setError('');
      try {
        setInputAccess(await inputAccessGranted());
      } catch {
        setInputAccess(true);
      }
      try {
        const nextSession = await chooserSession();
        setSession(nextSession);
        const nextWindows = await listWindows();
        setWindows(nextWindows);
        const previous = pickedRef.current;
        if (keepPick && previous !== null && nextWindows.some((window) => window.id === previous)) {
          setPicked(previous);
        } else {
          setPicked(defaultChoice(nextWindows, rememberedOf(nextSession)));
        }
      } catch (failure) {
        setError(failure instanceof Error && failure.message ? failure.message : LIST_FAILED_TEXT);
      } finally {
        setBusy(false);
      }
    },
    [preview],
  );

  useEffect(() => {
    if (preview) return;
    void load(false);
    return listen('chooser-refresh', () => void load(true));
  }, [load, preview]);

  const start = useCallback(
    async (window: WindowRecord | undefined) => {
      if (preview || !window || !session || !inShell()) return;
      const bridge = shell();
      await bridge?.emitTo('main', 'chooser-confirm', {
        artworkId: session.artworkId,
        title: session.title,
        window,
        showsCursor: true,
        microphone: false,
        systemAudio: false,
        remember,
        select: session.select,
      });
      await bridge?.window.close();
    },
    [preview, remember, session],
  );

  const remembered = rememberedOf(session);
  const ordered = windowOrder(windows, remembered);
  const pickedWindow = windows.find((window) => window.id === picked);
  const [accentA, accentB] = huePair(session?.artworkId ?? '');
  const select = session?.select === true;

  function dragFromBar(event: React.MouseEvent) {
    if (event.button !== 0 || (event.target as HTMLElement).closest('button')) return;
    if (!preview)
      shell()
        ?.window.startDragging()
        .catch(() => {});
  }

  return (
    <section
      className="chooser"
      style={
        { '--accent-a': `hsl(${accentA} 70% 62%)`, '--accent-b': `hsl(${accentB} 72% 66%)` } as React.CSSProperties
      }
    >
      <header className="chooser-bar" onMouseDown={dragFromBar}>
        <span className="chooser-art">
          <Haze seed={session?.artworkId ?? 'artwork'} />
        </span>
        <h1 className="chooser-title">{session?.title ?? 'Artwork'}</h1>
        <button
          type="button"
          className="btn btn-round"
          aria-label="Refresh"
          data-tip="Refresh the list."
          data-tip-side="below"
          data-tip-align="end"
          disabled={busy}
          onClick={() => void load(true)}
        >
          <Icon name="refresh" />
        </button>
      </header>
      <p className="chooser-lede">Choose a window to record.</p>
      {error && (
        <p className="line-error chooser-error" role="alert">
          {error}
        </p>
      )}
      {windows.length === 0 && !busy ? (
        <div className="chooser-empty">
          <Icon name="window" size={28} />
          <p>No windows</p>
        </div>
      ) : (
        <div className="tiles">
          {ordered.map((window) => (
            <WindowTile
              key={window.id}
              window={window}
              picked={window.id === picked}
              disabled={busy}
              remembered={isRemembered(window, remembered)}
              onPick={() => setPicked(window.id)}
              onChoose={() => void start(window)}
            />
          ))}
        </div>
      )}
      <footer className="chooser-foot">
        <label className="toggle" data-tip="Use this window next time for this artwork.">
          <input
            type="checkbox"
            role="switch"
            aria-label="Remember this window for the artwork"
            checked={remember}
            onChange={(event) => setRemember(event.target.checked)}
          />
          <span className="toggle-track" aria-hidden="true" />
          <span>Remember window</span>
        </label>
        <span className="chooser-spacer" />
        {!inputAccess && (
          <button
            type="button"
            className="btn btn-quiet"
            data-tip="Lets Brivon see whether another program is sending mouse or keyboard input while you record. Without it, that check is skipped and the clip says so."
            onClick={() => {
              if (preview) return;
              requestInputAccess().then(setInputAccess, () => setInputAccess(false));
            }}
          >
            Allow input check
          </button>
        )}
        <button
          type="button"
          className="btn"
          onClick={() => {
            if (!preview)
              shell()
                ?.window.close()
                .catch(() => {});
          }}
        >
          Cancel
        </button>
        <button
          type="button"
          className={select ? 'btn btn-primary' : 'btn btn-primary btn-record'}
          data-tip={select ? 'Use this window for the new artwork.' : 'Record this window.'}
          disabled={busy || !pickedWindow}
          onClick={() => void start(pickedWindow)}
        >
          {!select && <span className="rec-dot" aria-hidden="true" />}
          {select ? 'Select' : 'Record'}
        </button>
      </footer>
    </section>
  );
}
