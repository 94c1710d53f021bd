// Pending transfers: the signed manifest of a clip, kept from the moment it
// is signed until the web application has accepted that clip, so that a
// retry sends the very same manifest and signature under the same slot.

import { TRANSFER_PREFIX } from '../shell/storage';

export interface PendingTransfer {
  deviceId: string;
  segmentId: string;
  manifest: string;
  signature: string;
  captureHash: string;
  uploadHash: string;
}

export const transferKey = (deviceId: string, artworkId: string, clipName: string) =>
  `${TRANSFER_PREFIX}${deviceId}:${artworkId}:${clipName}`;

const storage = (): Storage => window.localStorage;
const TRANSFER_LIMIT = 64 * 1024;

// The stored transfer, or null. A value that does not parse fails with the
// parser's text: a signed upload must never be silently replaced.
export function readTransfer(key: string): PendingTransfer | null {
  const text = storage().getItem(key);
  if (text === null) return null;
  const value: unknown = JSON.parse(text);
  if (!value || typeof value !== 'object') return null;
  return value as PendingTransfer;
}

// Stores the transfer and reads it back; throws when storage did not keep
// it, since an upload whose signed manifest is not kept could later be
// signed again differently.
export function storeTransfer(key: string, transfer: PendingTransfer): void {
  const text = JSON.stringify(transfer);
  storage().setItem(key, text);
  if (storage().getItem(key) !== text) throw new Error('The clip could not be uploaded.');
}

export function removeTransfer(key: string): void {
  try {
    storage().removeItem(key);
  } catch {
    // A transfer left behind is found again as accepted by the next run.
  }
}

// The pending transfers of an artwork, by clip name, with their segment ids.
export function artworkTransfers(artworkId: string): { name: string; segmentId: string }[] {
  const out: { name: string; segmentId: string }[] = [];
  let store: Storage;
  try {
    store = storage();
  } catch {
    return out;
  }
  const middle = `:${artworkId}:`;
  for (let i = 0; i < store.length; i += 1) {
    const key = store.key(i);
    if (!key || !key.startsWith(TRANSFER_PREFIX)) continue;
    const rest = key.slice(TRANSFER_PREFIX.length);
    const at = rest.indexOf(middle);
    if (at < 0) continue;
    const name = rest.slice(at + middle.length);
    // Pending transfers are small; anything larger is not one of ours.
    if ((store.getItem(key)?.length ?? 0) > TRANSFER_LIMIT) continue;
    try {
      const value = readTransfer(key);
      if (name && value && typeof value.segmentId === 'string' && value.segmentId)
        out.push({ name, segmentId: value.segmentId });
    } catch {
      // Unreadable: not a transfer this page can count.
    }
  }
  return out;
}
