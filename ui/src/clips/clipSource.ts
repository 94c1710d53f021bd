// Where a video element reads a clip from: the local-file address, and when
// the web view's media player cannot read that (it fails on files whose
// index comes at their end), a copy of the file in memory.

import { useEffect, useRef, useState } from 'react';
import { shell } from '../shell/bridge';

// Still frames copy clips up to this size; players, which the person asked
// for one at a time, up to this one (a time-lapse is at most 80 MB).
export const STILL_COPY_LIMIT = 64 * 1024 * 1024;
export const PLAYER_COPY_LIMIT = 96 * 1024 * 1024;

// The file as an object address, or null when it is larger than limit or
// unreadable.
async function memoryCopy(address: string, limit: number, signal: AbortSignal): Promise<string | null> {
  const response = await fetch(address, { signal });
  if (!response.ok || !response.body) return null;
  const reader = response.body.getReader();
  const chunks: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.byteLength;
    if (size > limit) {
      await reader.cancel();
      return null;
    }
    chunks.push(value);
  }
  const type = response.headers.get('content-type') || 'video/mp4';
  return URL.createObjectURL(new Blob(chunks as BlobPart[], { type }));
}

export interface ClipSource {
  src: string;
  // Neither address plays.
  failed: boolean;
  // For the video's error event: tries the memory copy once.
  onError: () => void;
}

export function useClipSource(path: string, limit: number): ClipSource {
  const address = shell()?.convertFileSrc(path) ?? '';
  const [src, setSrc] = useState(address);
  const [failed, setFailed] = useState(false);
  const copied = useRef<AbortController | null>(null);
  const objectUrl = useRef('');

  useEffect(
    () => () => {
      copied.current?.abort();
      if (objectUrl.current) URL.revokeObjectURL(objectUrl.current);
    },
    [],
  );

  const onError = () => {
    if (src !== address || copied.current) {
      setFailed(true);
      return;
    }
    const controller = new AbortController();
    copied.current = controller;
    memoryCopy(address, limit, controller.signal).then(
      (url) => {
        if (controller.signal.aborted) {
          if (url) URL.revokeObjectURL(url);
          return;
        }
        if (!url) return setFailed(true);
        objectUrl.current = url;
        setSrc(url);
      },
      () => !controller.signal.aborted && setFailed(true),
    );
  };
  return { src, failed, onError };
}
