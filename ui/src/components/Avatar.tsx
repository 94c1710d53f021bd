import { useState } from 'react';
import './Avatar.css';

// The person's picture, or the initial of their name.
export function Avatar({ initial, url, size = 32 }: { initial: string; url: string; size?: number }) {
  const [failed, setFailed] = useState('');
  const showImage = url !== '' && failed !== url;
  return (
    <span
      className="avatar"
      style={{ width: size, height: size, fontSize: Math.round(size * 0.42) }}
      aria-hidden="true"
    >
      {showImage ? <img src={url} alt="" onError={() => setFailed(url)} draggable={false} /> : initial || '·'}
    </span>
  );
}
