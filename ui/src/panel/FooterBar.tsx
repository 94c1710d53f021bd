// The bar under the page for the artwork that records, saves or has a
// stopped clip while another artwork or the settings page is shown.

import { ArtworkPicture } from '../components/ArtworkPicture';
import { Icon } from '../components/Icon';
import { clipLength, phaseName, recordingClock } from '../shell/format';
import { elapsedMs } from './rules';
import type { PanelState } from './usePanel';

export function FooterBar({ panel }: { panel: PanelState }) {
  const { facts } = panel;
  const subject = facts.recording?.artworkId ?? facts.activity?.artworkId ?? facts.stopped?.artworkId ?? null;
  if (!subject) return null;
  if (panel.page === 'artwork' && panel.selected?.id === subject) return null;
  const artwork = panel.artworks.find((entry) => entry.id === subject);
  const title = artwork?.title ?? facts.recording?.title ?? facts.stopped?.title ?? '';
  const picture = (
    <ArtworkPicture
      artworkId={subject}
      imagePath={artwork?.imagePath ?? null}
      token={panel.imageToken}
      className="footer-picture"
    />
  );
  const goTo = (
    <button type="button" className="btn btn-quiet" onClick={() => panel.openArtwork({ id: subject, title })}>
      Go to {title}
    </button>
  );
  const activity = facts.activity?.artworkId === subject ? facts.activity : null;
  const recording = facts.recording?.artworkId === subject ? facts.recording : null;

  return (
    <footer className="footer" role="region" aria-label="Now">
      {activity ? (
        <>
          {picture}
          <span className="footer-title">{title}</span>
          <span className="footer-text">{phaseName(activity.phase)}</span>
          <span className="footer-time">{clipLength(activity.seconds)}</span>
          {activity.total > 0 && (
            <span className="footer-text">{Math.min(100, Math.round((activity.done / activity.total) * 100))}%</span>
          )}
          <span className="footer-spacer" />
          {goTo}
        </>
      ) : recording ? (
        <>
          <span className={recording.pausedAt === null ? 'dot dot-pulse' : 'dot dot-still'} />
          {picture}
          <span className="footer-title">{title}</span>
          <span className="footer-text">
            {recording.pausedAt === null ? 'Recording' : 'Paused'} clip {recording.take} · {recording.source.split(' · ')[0]}
          </span>
          <span className="footer-time">{recordingClock(elapsedMs(recording, panel.now))}</span>
          <span className="footer-spacer" />
          <button type="button" className="btn" onClick={() => void panel.togglePause()}>
            <Icon name={recording.pausedAt === null ? 'pause' : 'play'} size={16} />
            {recording.pausedAt === null ? 'Pause' : 'Resume'}
          </button>
          <button type="button" className="btn btn-stop" disabled={panel.recordingBusy} onClick={() => void panel.stop()}>
            <Icon name="stop" size={16} />
            Stop
          </button>
          {goTo}
        </>
      ) : facts.stopped ? (
        <>
          {picture}
          <span className="footer-title">{title}</span>
          <span className="footer-text">
            Clip {facts.stopped.take} · {clipLength(facts.stopped.seconds)}
          </span>
          <span className="footer-spacer" />
          <button type="button" className="btn btn-quiet" disabled={panel.recordingBusy} onClick={panel.openDiscard}>
            Delete
          </button>
          <button type="button" className="btn" disabled={panel.recordingBusy} onClick={panel.keepStopped}>
            Keep here
          </button>
          <button type="button" className="btn btn-primary" disabled={panel.busy} onClick={panel.syncStopped}>
            Sync
          </button>
          {goTo}
        </>
      ) : null}
    </footer>
  );
}
