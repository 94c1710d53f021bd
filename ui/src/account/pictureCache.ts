// Artwork pictures fetched once per address and token and shared by every
// place that shows them: one download and one object address, so the web
// view decodes each picture once however often it appears. The object
// address is released when the last picture using it goes.

import { outsideFetch } from '../shell/http';

interface Entry {
  users: number;
  url: Promise<string>;
}

const entries = new Map<string, Entry>();

function load(address: string, token: string): Promise<string> {
  return outsideFetch(address, { headers: { Authorization: `Bearer ${token}` } }).then(async (response) => {
    if (!response.ok) throw new Error('picture');
    return URL.createObjectURL(await response.blob());
  });
}

// Takes a picture; the returned release must be called once when the
// picture is no longer shown.
export function takePicture(address: string, token: string): { url: Promise<string>; release: () => void } {
  const key = `${token}\n${address}`;
  let entry = entries.get(key);
  if (!entry) {
    entry = { users: 0, url: load(address, token) };
    entries.set(key, entry);
    // A failed fetch is not kept: the next showing asks again.
    entry.url.catch(() => entries.get(key) === entry && entries.delete(key));
  }
  entry.users++;
  const held = entry;
  let released = false;
  return {
    url: held.url,
    release: () => {
      if (released) return;
      released = true;
      held.users--;
      if (held.users > 0) return;
      if (entries.get(key) === held) entries.delete(key);
      held.url.then((url) => URL.revokeObjectURL(url)).catch(() => {});
    },
  };
}
