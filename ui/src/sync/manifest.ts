// The manifest that binds an upload copy to its recorded clip, the artwork,
// the device and the segment slot, in the one canonical text that both this
// page and the backend's signer accept byte for byte.

export const MANIFEST_NUMBER_TEXT = 'A manifest number must be an integer.';
export const RECORDED_APP = 'macos.brivon';
export const NO_SEAL = 'none';

export type ManifestValue = string | number | null | undefined;

// JSON string escaping kept to what JSON requires: quotation mark, reverse
// solidus and the control characters below U+0020; every other character,
// U+007F and the line separators included, is written as it is.
function quoted(text: string): string {
  let out = '"';
  for (let i = 0; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    const ch = text[i] ?? '';
    if (ch === '"') out += '\\"';
    else if (ch === '\\') out += '\\\\';
    else if (code < 0x20) {
      switch (ch) {
        case '\b':
          out += '\\b';
          break;
        case '\t':
          out += '\\t';
          break;
        case '\n':
          out += '\\n';
          break;
        case '\f':
          out += '\\f';
          break;
        case '\r':
          out += '\\r';
          break;
        default:
          out += `\\u${code.toString(16).padStart(4, '0')}`;
      }
    } else out += ch;
  }
  return `${out}"`;
}

function written(value: ManifestValue): string {
  if (typeof value === 'number') {
    if (!Number.isSafeInteger(value)) throw new Error(MANIFEST_NUMBER_TEXT);
    // -0 is written as 0.
    return String(value === 0 ? 0 : value);
  }
  return quoted(String(value));
}

// Members without a value are left out; names are ordered by their UTF-16
// code units (what the default sort compares); no white space anywhere.
export function canonicalText(members: Readonly<Record<string, ManifestValue>>): string {
  const names = Object.keys(members)
    .filter((name) => members[name] !== null && members[name] !== undefined)
    .sort();
  return `{${names.map((name) => `${quoted(name)}:${written(members[name])}`).join(',')}}`;
}

export interface ManifestInput {
  artworkId: string;
  deviceId: string;
  // sealed false: the clip has no seal (saved from an interrupted
  // recording), which the manifest says with "seal": "none".
  prepared: { captureHash: string; uploadHash: string; aiUse?: string | null; sealed?: boolean };
  slot: { segmentId: string; nonce?: string | null; previousHash?: string | null };
  // The clip's length in seconds, as the clip list has it.
  seconds: number;
}

const present = (text: string | null | undefined) => (typeof text === 'string' && text !== '' ? text : undefined);

export function manifestText(input: ManifestInput): string {
  const seconds = Number.isFinite(input.seconds) ? Math.max(0, Math.round(input.seconds)) : 0;
  return canonicalText({
    aiUse: present(input.prepared.aiUse),
    artworkId: input.artworkId,
    captureHash: input.prepared.captureHash,
    deviceId: input.deviceId,
    nonce: present(input.slot.nonce),
    previousHash: present(input.slot.previousHash),
    recordedApp: RECORDED_APP,
    recordedDuration: seconds,
    seal: input.prepared.sealed === false ? NO_SEAL : undefined,
    segmentId: input.slot.segmentId,
    uploadHash: input.prepared.uploadHash,
  });
}
