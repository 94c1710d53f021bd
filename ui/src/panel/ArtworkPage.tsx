// The page of the selected artwork: its picture, title and state.

import { ArtworkPicture } from '../components/ArtworkPicture';
import { clipCount } from '../shell/format';
import { clipTotal } from './library';
import type { PanelState } from './usePanel';

export function ArtworkPage({ panel }: { panel: PanelState }) {
  const artwork = panel.selected;
  if (!artwork) {
    return (
      <section className="empty">
        <h1 className="empty-title">{panel.loaded ? 'Nothing here yet' : 'Opening your library'}</h1>
        <p className="empty-text">
          {panel.loaded ? 'Artworks you start on the web show up here, ready to record.' : 'One moment…'}
        </p>
      </section>
    );
  }
  return (
    <section className="artwork" aria-label={artwork.title}>
      <header className="artwork-head">
        <ArtworkPicture
          artworkId={artwork.id}
          imagePath={artwork.imagePath}
          token={panel.imageToken}
          className="artwork-thumb"
        />
        <div className="artwork-heading">
          <h1 className="artwork-title">{artwork.title}</h1>
          <p className="artwork-sub">Unpublished · {clipCount(clipTotal(artwork, panel.takes))}</p>
        </div>
        <span className="badge">Ready</span>
      </header>
      <div className="view">
        <ArtworkPicture
          artworkId={artwork.id}
          imagePath={artwork.imagePath}
          token={panel.imageToken}
          className="view-picture"
        />
      </div>
    </section>
  );
}
