// The library side bar's rules: search and recent order.

import type { Artwork } from '../account/api';
import type { TakeEntry } from '../shell/types';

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

// Most recently worked on first; ties by title.
export function recentOrder(artworks: readonly Artwork[], takes: readonly TakeEntry[]): Artwork[] {
  const keyed = artworks.map((artwork) => ({ artwork, at: lastActivity(artwork, takes) }));
  keyed.sort((a, b) => b.at - a.at || a.artwork.title.localeCompare(b.artwork.title));
  return keyed.map((entry) => entry.artwork);
}

export function clipTotal(artwork: Artwork, takes: readonly TakeEntry[]): number {
  return artwork.segments.length + takes.filter((take) => take.artworkId === artwork.id).length;
}
