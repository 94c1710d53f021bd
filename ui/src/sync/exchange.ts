// Sending the clips of an artwork to the web application as signed
// segments: the device, a slot per clip, the canonical manifest signed by
// the device key, the upload, and the pending transfer that makes a retry
// send the very same signed manifest again.

import { settings } from '../settings';
import { prepareSegmentFile, recorderPublicKey, signMessage, uploadSegment } from '../shell/commands';
import { webRequest } from '../shell/http';
import { manifestText } from './manifest';
import { readTransfer, removeTransfer, storeTransfer, transferKey, type PendingTransfer } from './transfers';

export const EXCHANGE_TEXT = {
  noPath: 'Record a clip before finishing.',
  changed: 'This recording or its prepared upload changed. The previous signed upload cannot be replaced.',
} as const;

export interface ClipToSend {
  name: string;
  path: string | null;
  seconds: number;
}

export type Accepted = (name: string, segmentId: string) => void;

interface Slot {
  segmentId: string;
  nonce?: string;
  previousHash?: string;
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');

async function registerDevice(token: string): Promise<string> {
  const publicKey = await recorderPublicKey();
  const device = await webRequest<{ id?: unknown } | null>('/api/recorder/devices', token, 'POST', { publicKey });
  return text(device?.id);
}

async function sendClip(
  token: string,
  artworkId: string,
  deviceId: string,
  clip: ClipToSend & { path: string },
  pending: PendingTransfer | null,
  accepted: Accepted,
) {
  const key = transferKey(deviceId, artworkId, clip.name);
  const prepared = await prepareSegmentFile(clip.path);
  if (
    pending &&
    (pending.deviceId !== deviceId ||
      pending.captureHash !== prepared.captureHash ||
      pending.uploadHash !== prepared.uploadHash)
  ) {
    throw new Error(EXCHANGE_TEXT.changed);
  }
  let slotId = pending ? text(pending.segmentId) : '';
  let transfer = pending;
  try {
    if (!transfer) {
      const slot = await webRequest<Slot | null>('/api/recorder/segments', token, 'POST', { artworkId, deviceId });
      slotId = text(slot?.segmentId);
      const manifest = manifestText({
        artworkId,
        deviceId,
        prepared,
        slot: { segmentId: slotId, nonce: text(slot?.nonce), previousHash: text(slot?.previousHash) },
        seconds: clip.seconds,
      });
      const signature = await signMessage(manifest);
      transfer = {
        deviceId,
        segmentId: slotId,
        manifest,
        signature,
        captureHash: prepared.captureHash,
        uploadHash: prepared.uploadHash,
      };
      storeTransfer(key, transfer);
    }
    await uploadSegment({
      path: prepared.uploadPath,
      url: `${settings.webOrigin}/api/artworks/${artworkId}/segment`,
      token,
      manifest: transfer.manifest,
      signature: transfer.signature,
    });
  } catch (failure) {
    // The slot stays usable for the retry with the same signed manifest.
    if (slotId) {
      await webRequest<unknown>(`/api/recorder/segments/${slotId}/close`, token, 'POST').catch(() => {});
    }
    throw failure;
  }
  accepted(clip.name, slotId);
  removeTransfer(key);
}

// Sends the clips one after the other, in the order given; completes when
// every clip was accepted and fails with the first failure.
export async function sendClips(
  token: string,
  artworkId: string,
  clips: readonly ClipToSend[],
  accepted: Accepted,
): Promise<void> {
  const deviceId = await registerDevice(token);
  for (const clip of clips) {
    if (!clip.path) throw new Error(EXCHANGE_TEXT.noPath);
    const pending = readTransfer(transferKey(deviceId, artworkId, clip.name));
    await sendClip(token, artworkId, deviceId, { ...clip, path: clip.path }, pending, accepted);
  }
}
