// One window as a tile: its picture (or a sketch of a window), its
// application and title, a tick on the picked one. The chooser window and
// the panel's window picker both draw their windows with it.

import { Icon } from '../components/Icon';
import type { WindowRecord } from '../shell/contract';
import { isArtProgram } from './catalogue';
import './WindowTile.css';

interface Props {
  window: WindowRecord;
  picked: boolean;
  disabled?: boolean;
  // The window last used for the artwork: a pin in the corner.
  remembered?: boolean;
  // Windows of art programs say so.
  tagArtPrograms?: boolean;
  onPick: () => void;
  // A double click: pick and go on at once.
  onChoose: () => void;
  // A class of the surface's own beside "tile", to find its tiles by.
  className?: string;
}

export const windowName = (window: Pick<WindowRecord, 'app' | 'title'>) =>
  `${window.app}, ${window.title || 'Untitled window'}`;

export function WindowTile({
  window,
  picked,
  disabled,
  remembered,
  tagArtPrograms,
  onPick,
  onChoose,
  className,
}: Props) {
  return (
    <button
      type="button"
      className={['tile', className, picked && 'is-picked'].filter(Boolean).join(' ')}
      aria-pressed={picked}
      aria-label={windowName(window)}
      disabled={disabled}
      onClick={onPick}
      onDoubleClick={onChoose}
    >
      <span className="tile-shot">
        {window.thumbnail ? (
          <img src={window.thumbnail} alt="" draggable={false} />
        ) : (
          <span className="tile-blank" aria-hidden="true">
            <span />
          </span>
        )}
        {picked && (
          <span className="tile-tick" aria-hidden="true">
            <Icon name="check" size={14} />
          </span>
        )}
        {remembered && <span className="tile-pin" role="img" aria-label="Last used for this artwork" />}
      </span>
      {tagArtPrograms && isArtProgram(window.app) && <span className="tile-tag">Art program</span>}
      <span className="tile-app">{window.app}</span>
      <span className="tile-title">{window.title || 'Untitled window'}</span>
    </button>
  );
}
