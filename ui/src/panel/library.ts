// The library side bar's rules: search and recent order.

import type { Artwork } from '../account/api';
import type { TakeEntry } from '../shell/contract';

export function matchesSearch(artwork: Artwork, search: string): boolean {
  const wanted = search.trim().toLowerCase();
  return wanted === '' || artwork.title.toLowerCase().includes(wanted);
}

const timeOf = (text: string) => {
  const ms = Date.parse(text);
  return Number.isFinite(ms) ? ms : 0;
};

// The moment an artwork was last worked on: its latest clip, uploaded or
// local, or else when it was made.
export function lastActivity(artwork: Artwork, takes: readonly TakeEntry[]): number {
  let latest = timeOf(artwork.createdAt);
  for (const segment of artwork.segments) latest = Math.max(latest, timeOf(segment.recordedAt));
  for (const take of takes) if (take.artworkId === artwork.id) latest = Math.max(latest, take.recordedAt || 0);
  return latest;
}

// Most recently worked on first; ties by title. lastClipAt, when given,
// names the time of the last item of an artwork's clip list.
export function recentOrder(
  artworks: readonly Artwork[],
  takes: readonly TakeEntry[],
  lastClipAt?: (artwork: Artwork) => number,
): Artwork[] {
  const at = (artwork: Artwork) =>
    lastClipAt ? Math.max(timeOf(artwork.createdAt), lastClipAt(artwork)) : lastActivity(artwork, takes);
  const keyed = artworks.map((artwork) => ({ artwork, at: at(artwork) }));
  keyed.sort((a, b) => b.at - a.at || a.artwork.title.localeCompare(b.artwork.title));
  return keyed.map((entry) => entry.artwork);
}

export function clipTotal(artwork: Artwork, takes: readonly TakeEntry[]): number {
  return artwork.segments.length + takes.filter((take) => take.artworkId === artwork.id).length;
}
