// The web application's calls about the person and their artworks.

import { webRequest } from '../shell/http';
import type { Profile } from './rules';

export interface Segment {
  source: string;
  recordedAt: string;
  seconds: number;
}

export interface Artwork {
  id: string;
  slug: string;
  title: string;
  published: boolean;
  imagePath: string | null;
  createdAt: string;
  segments: Segment[];
}

export async function fetchProfile(token: string): Promise<Profile> {
  const data = await webRequest<Partial<Profile> | null>('/api/profiles/me', token);
  return { displayName: data?.displayName ?? '', avatarUrl: data?.avatarUrl ?? '' };
}

// The person's artworks that are still being made; published ones belong
// to the web application alone.
export async function fetchLibrary(token: string): Promise<Artwork[]> {
  const data = await webRequest<{ artworks?: Artwork[] } | null>('/api/library', token);
  const artworks = Array.isArray(data?.artworks) ? data.artworks : [];
  return artworks
    .filter((artwork) => artwork && artwork.published === false)
    .map((artwork) => ({ ...artwork, segments: Array.isArray(artwork.segments) ? artwork.segments : [] }));
}

export function createArtwork(token: string, title: string): Promise<Artwork> {
  return webRequest<Artwork>('/api/artworks', token, 'POST', { title, minutes: 0, caption: '', tags: [] });
}

export function renameArtwork(token: string, slug: string, title: string): Promise<{ title: string }> {
  return webRequest<{ title: string }>(`/api/artworks/${encodeURIComponent(slug)}`, token, 'PATCH', { title });
}

export function trashArtwork(token: string, id: string): Promise<unknown> {
  return webRequest<unknown>(`/api/artworks/${id}/trash`, token, 'POST');
}
