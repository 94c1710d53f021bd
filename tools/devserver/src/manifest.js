// The canonical text of a segment manifest, and the web application's checks
// of a manifest it receives.
//
// Canonical form: members whose value is absent are left out, the names are
// sorted by their UTF-16 code units, no white space anywhere; integers within
// the safe range are written in plain decimal, every other value as a JSON
// string (JSON escapes for quotation mark, reverse solidus and control
// characters, every other character as it is).

export const NON_INTEGER_TEXT = 'A manifest number must be an integer.';
export const RECORDED_APP = 'macos.brivon';
export const MAX_MANIFEST_BYTES = 8192;
// The one value of "seal": the recorded clip has no seal (it was saved from
// an interrupted recording). A sealed clip's manifest has no such member.
export const NO_SEAL = 'none';

function compareUtf16(a, b) {
  // JavaScript compares strings by UTF-16 code units already; spelled out so
  // the rule does not hide behind a default.
  return a < b ? -1 : a > b ? 1 : 0;
}

function canonicalString(text) {
  let out = '"';
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit === 0x22) out += '\\"';
    else if (unit === 0x5c) out += '\\\\';
    else if (unit === 0x08) out += '\\b';
    else if (unit === 0x0c) out += '\\f';
    else if (unit === 0x0a) out += '\\n';
    else if (unit === 0x0d) out += '\\r';
    else if (unit === 0x09) out += '\\t';
    else if (unit < 0x20) out += '\\u' + unit.toString(16).padStart(4, '0');
    else out += text[i];
  }
  return out + '"';
}

// The canonical text of a flat object of texts and integers. Members that are
// undefined or null count as absent. Throws Error(NON_INTEGER_TEXT) for a
// number that is not a safe integer.
export function canonicalManifestText(members) {
  const names = Object.keys(members)
    .filter((name) => members[name] !== undefined && members[name] !== null)
    .sort(compareUtf16);
  const parts = names.map((name) => {
    const value = members[name];
    let written;
    if (typeof value === 'number') {
      if (!Number.isSafeInteger(value)) throw new Error(NON_INTEGER_TEXT);
      written = Object.is(value, -0) ? '0' : String(value);
    } else {
      written = canonicalString(String(value));
    }
    return canonicalString(name) + ':' + written;
  });
  return '{' + parts.join(',') + '}';
}

// The manifest that the recorder builds for one clip: the prepared segment,
// the registered device id, the slot, and the clip's length in seconds.
export function buildManifest({ artworkId, deviceId, prepared, slot, seconds }) {
  const unsealed = prepared.sealed === false ? NO_SEAL : undefined;
  const nonEmpty = (text) => (typeof text === 'string' && text !== '' ? text : undefined);
  return canonicalManifestText({
    aiUse: nonEmpty(prepared.aiUse),
    artworkId,
    captureHash: prepared.captureHash,
    deviceId,
    nonce: nonEmpty(slot.nonce),
    previousHash: nonEmpty(slot.previousHash),
    recordedApp: RECORDED_APP,
    recordedDuration: Math.max(0, Math.round(seconds)) + 0,
    seal: unsealed,
    segmentId: slot.segmentId,
    uploadHash: prepared.uploadHash,
  });
}

const HEX64 = /^[0-9a-f]{64}$/;
const AI_USE = /^[a-z0-9,:_-]{1,500}$/;
const REQUIRED_TEXT = ['artworkId', 'captureHash', 'deviceId', 'recordedApp', 'segmentId', 'uploadHash'];
const OPTIONAL_TEXT = ['aiUse', 'nonce', 'previousHash', 'seal'];
const KNOWN = new Set([...REQUIRED_TEXT, ...OPTIONAL_TEXT, 'recordedDuration']);

export class ManifestError extends Error {}

// Reads a received manifest text. It must be exactly the canonical text of
// the object it holds, with the members the recorder writes and no others.
// Returns the members; throws ManifestError with the reply's message.
export function parseReceivedManifest(text) {
  if (Buffer.byteLength(text, 'utf8') > MAX_MANIFEST_BYTES) throw new ManifestError('The manifest is too large.');
  let members;
  try {
    members = JSON.parse(text);
  } catch {
    throw new ManifestError('The manifest is not valid JSON.');
  }
  if (members === null || typeof members !== 'object' || Array.isArray(members)) {
    throw new ManifestError('The manifest must be a JSON object.');
  }
  for (const [name, value] of Object.entries(members)) {
    if (!KNOWN.has(name)) throw new ManifestError(`The manifest has an unknown member "${name}".`);
    if (name === 'recordedDuration') {
      if (!Number.isSafeInteger(value) || value < 0) throw new ManifestError('The manifest\'s recordedDuration must be a whole number of seconds.');
    } else if (typeof value !== 'string' || value === '') {
      throw new ManifestError(`The manifest's ${name} must be a non-empty text.`);
    }
  }
  let canonical;
  try {
    canonical = canonicalManifestText(members);
  } catch {
    throw new ManifestError(NON_INTEGER_TEXT);
  }
  if (canonical !== text) throw new ManifestError('The manifest is not in canonical form.');
  for (const name of [...REQUIRED_TEXT, 'recordedDuration']) {
    if (!(name in members)) throw new ManifestError(`The manifest has no ${name}.`);
  }
  if (members.recordedApp !== RECORDED_APP) throw new ManifestError('The manifest names another recording application.');
  if (!HEX64.test(members.captureHash)) throw new ManifestError('The manifest\'s captureHash is not a SHA-256 digest.');
  if (!HEX64.test(members.uploadHash)) throw new ManifestError('The manifest\'s uploadHash is not a SHA-256 digest.');
  if (members.aiUse !== undefined && !AI_USE.test(members.aiUse)) throw new ManifestError('The manifest\'s aiUse value is malformed.');
  if (members.seal !== undefined && members.seal !== NO_SEAL) throw new ManifestError('The manifest\'s seal value is not known.');
  return members;
}
