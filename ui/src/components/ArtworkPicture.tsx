// An artwork's picture: fetched from the web application with the image
// token, or the drawn haze when it has none or the fetch fails.

import { useEffect, useState } from 'react';
import { pictureAddress } from '../account/rules';
import { settings } from '../settings';
import { outsideFetch } from '../shell/http';
import { Haze } from './Haze';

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
    let objectUrl = '';
    outsideFetch(pictureAddress(imagePath, settings.webOrigin), { headers: { Authorization: `Bearer ${token}` } })
      .then(async (response) => {
        if (!response.ok) throw new Error('picture');
        const blob = await response.blob();
        if (!live) return;
        objectUrl = URL.createObjectURL(blob);
        setShown({ kind: 'image', url: objectUrl });
      })
      .catch(() => {
        if (live) setShown({ kind: 'haze' });
      });
    return () => {
      live = false;
      if (objectUrl) URL.revokeObjectURL(objectUrl);
    };
  }, [imagePath, token]);

  return (
    <div className={`picture ${className ?? ''}`}>
      {shown.kind === 'haze' && <Haze seed={artworkId} />}
      {shown.kind === 'image' && <img src={shown.url} alt="" draggable={false} onError={() => setShown({ kind: 'haze' })} />}
    </div>
  );
}
