// The bar under the page, while another artwork or the settings page shows:
// a line for the artwork that records, saves or has a stopped clip, and a
// line for the artwork that syncs, so that neither hides the other.

import type { Artwork } from '../account/api';
import { ArtworkPicture } from '../account/ArtworkPicture';
import { Icon } from '../components/Icon';
import type { Activity } from '../recording/activity';
import { elapsedMs, useNow } from '../recording/clock';
import { clipLength, phaseName, recordingClock } from '../shell/format';
import { useSelect, useStore } from '../state/store';
import { awaitingReply, WAITING } from '../sync/gauge';
import type { PanelApp } from './app';
import { useFacts, usePanelApp } from './hooks';
import { stopDisabled } from './rules';
import './FooterBar.css';
import { PulseDot } from '../components/Pulse';

export function FooterBar() {
  const app = usePanelApp();
  const facts = useFacts(app);
  const shownId = useStore(app.nav, (state) => (state.page === 'artwork' ? state.selectedId : null));
  const subject = facts.recording?.artworkId ?? facts.activity?.artworkId ?? facts.stopped?.artworkId ?? null;
  const syncSubject = facts.syncActivity?.artworkId ?? null;
  const showSubject = subject !== null && subject !== shownId;
  const showSync = syncSubject !== null && syncSubject !== shownId;
  if (!showSubject && !showSync) return null;
  return (
    <footer className="footer" role="region" aria-label="Now">
      {showSubject && <SubjectRow app={app} id={subject} />}
      {showSync && facts.syncActivity && <ActivityRow app={app} activity={facts.syncActivity} />}
    </footer>
  );
}

// The artwork's picture, title and the "Go to" button every line has.
function useArtwork(app: PanelApp, id: string) {
  const artwork = useSelect([app.library], () => app.library.find(id));
  const imageToken = useStore(app.session, (state) => state.imageToken);
  return { artwork, imageToken };
}

function Picture({ id, artwork, token }: { id: string; artwork: Artwork | undefined; token: string | null }) {
  return (
    <ArtworkPicture artworkId={id} imagePath={artwork?.imagePath ?? null} token={token} className="footer-picture" />
  );
}

function GoTo({ app, id, title }: { app: PanelApp; id: string; title: string }) {
  return (
    <button type="button" className="btn btn-quiet footer-goto" onClick={() => app.openArtwork({ id, title })}>
      Go to {title}
    </button>
  );
}

function ActivityRow({ app, activity }: { app: PanelApp; activity: Activity }) {
  const id = activity.artworkId;
  const { artwork, imageToken } = useArtwork(app, id);
  const title = artwork?.title ?? '';
  const waiting = awaitingReply(activity);
  return (
    <div className="footer-row">
      <Picture id={id} artwork={artwork} token={imageToken} />
      <span className="footer-title">{title}</span>
      <span className="footer-text">{phaseName(activity.phase)}</span>
      <span className="footer-time">{clipLength(activity.seconds)}</span>
      {waiting ? (
        <span className="footer-text">{WAITING}</span>
      ) : (
        activity.total > 0 && (
          <span className="footer-text">{Math.min(100, Math.round((activity.done / activity.total) * 100))}%</span>
        )
      )}
      <span className="footer-spacer" />
      <GoTo app={app} id={id} title={title} />
    </div>
  );
}

function SubjectRow({ app, id }: { app: PanelApp; id: string }) {
  const facts = useFacts(app);
  const { artwork, imageToken } = useArtwork(app, id);
  const running = facts.recording?.artworkId === id && facts.recording.pausedAt === null;
  const now = useNow(app.clock, running);
  const activity = facts.activity?.artworkId === id ? facts.activity : null;
  if (activity) return <ActivityRow app={app} activity={activity} />;
  const title = artwork?.title ?? facts.recording?.title ?? facts.stopped?.title ?? '';
  const recording = facts.recording?.artworkId === id ? facts.recording : null;
  const picture = <Picture id={id} artwork={artwork} token={imageToken} />;
  if (recording) {
    return (
      <div className="footer-row">
        {recording.pausedAt === null ? <PulseDot /> : <span className="dot dot-still" />}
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
        <button type="button" className="btn btn-stop" disabled={stopDisabled(facts)} onClick={() => void app.stop()}>
          <Icon name="stop" size={16} />
          Stop
        </button>
        <GoTo app={app} id={id} title={title} />
      </div>
    );
  }
  if (!facts.stopped) return null;
  const recordingBusy = facts.recordingBusy ?? facts.busy;
  return (
    <div className="footer-row">
      {picture}
      <span className="footer-title">{title}</span>
      <span className="footer-text">
        Clip {facts.stopped.take} · {clipLength(facts.stopped.seconds)}
      </span>
      <span className="footer-spacer" />
      <button type="button" className="btn btn-quiet" disabled={recordingBusy} onClick={app.dialogs.openDiscard}>
        Delete
      </button>
      <button type="button" className="btn" disabled={recordingBusy} onClick={app.keepStopped}>
        Keep here
      </button>
      <button type="button" className="btn btn-primary" disabled={facts.busy} onClick={app.syncStopped}>
        Sync
      </button>
      <GoTo app={app} id={id} title={title} />
    </div>
  );
}
