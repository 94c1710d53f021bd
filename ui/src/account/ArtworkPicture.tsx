// An artwork's picture: fetched from the web application with the image
// token, or the drawn haze when it has none or the fetch fails.

import { useEffect, useState } from 'react';
import { pictureAddress } from './rules';
import { settings } from '../settings';
import { Haze } from '../components/Haze';
import { takePicture } from './pictureCache';

interface Props {
  artworkId: string;
  imagePath: string | null;
  token: string | null;
  className?: string;
}

type Shown = { kind: 'haze' } | { kind: 'none' } | { kind: 'image'; url: string };

export function ArtworkPicture({ artworkId, imagePath, token, className }: Props) {
  const [shown, setShown] = useState<Shown>(imagePath ? { kind: 'none' } : { kind: 'haze' });

  useEffect(() => {
    if (!imagePath) {
      setShown({ kind: 'haze' });
      return;
    }
    if (!token) {
      setShown({ kind: 'none' });
      return;
    }
    let live = true;
    setShown({ kind: 'none' });
    const picture = takePicture(pictureAddress(imagePath, settings.webOrigin), token);
    picture.url.then(
      (url) => live && setShown({ kind: 'image', url }),
      () => live && setShown({ kind: 'haze' }),
    );
    return () => {
      live = false;
      picture.release();
    };
  }, [imagePath, token]);

  return (
    <div className={`picture ${className ?? ''}`}>
      {shown.kind === 'haze' && <Haze seed={artworkId} />}
      {shown.kind === 'image' && (
        <img src={shown.url} alt="" draggable={false} onError={() => setShown({ kind: 'haze' })} />
      )}
    </div>
  );
}
