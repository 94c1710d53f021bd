// The bar under the page for the artwork that records, saves or has a
// stopped clip while another artwork or the settings page is shown.

import { ArtworkPicture } from '../account/ArtworkPicture';
import { Icon } from '../components/Icon';
import { elapsedMs, useNow } from '../recording/clock';
import { clipLength, phaseName, recordingClock } from '../shell/format';
import { useSelect, useStore } from '../state/store';
import { useFacts, usePanelApp } from './hooks';
import './FooterBar.css';

export function FooterBar() {
  const app = usePanelApp();
  const facts = useFacts(app);
  const subject = facts.recording?.artworkId ?? facts.activity?.artworkId ?? facts.stopped?.artworkId ?? null;
  const shownHere = useStore(app.nav, (state) => state.page === 'artwork' && state.selectedId === subject);
  const artwork = useSelect([app.library], () => (subject ? app.library.find(subject) : undefined));
  const imageToken = useStore(app.session, (state) => state.imageToken);
  const running = facts.recording?.artworkId === subject && facts.recording?.pausedAt === null;
  const now = useNow(app.clock, running);
  if (!subject || shownHere) return null;
  const title = artwork?.title ?? facts.recording?.title ?? facts.stopped?.title ?? '';
  const picture = (
    <ArtworkPicture
      artworkId={subject}
      imagePath={artwork?.imagePath ?? null}
      token={imageToken}
      className="footer-picture"
    />
  );
  const goTo = (
    <button type="button" className="btn btn-quiet" onClick={() => app.openArtwork({ id: subject, title })}>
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
            {recording.pausedAt === null ? 'Recording' : 'Paused'} clip {recording.take} ·{' '}
            {recording.source.split(' · ')[0]}
          </span>
          <span className="footer-time">{recordingClock(elapsedMs(recording, now))}</span>
          <span className="footer-spacer" />
          <button type="button" className="btn" onClick={() => void app.togglePause()}>
            <Icon name={recording.pausedAt === null ? 'pause' : 'play'} size={16} />
            {recording.pausedAt === null ? 'Pause' : 'Resume'}
          </button>
          <button
            type="button"
            className="btn btn-stop"
            disabled={facts.recordingBusy ?? facts.busy}
            onClick={() => void app.stop()}
          >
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
          <button
            type="button"
            className="btn btn-quiet"
            disabled={facts.recordingBusy ?? facts.busy}
            onClick={app.dialogs.openDiscard}
          >
            Delete
          </button>
          <button type="button" className="btn" disabled={facts.recordingBusy ?? facts.busy} onClick={app.keepStopped}>
            Keep here
          </button>
          <button type="button" className="btn btn-primary" disabled={facts.busy} onClick={app.syncStopped}>
            Sync
          </button>
          {goTo}
        </>
      ) : null}
    </footer>
  );
}
