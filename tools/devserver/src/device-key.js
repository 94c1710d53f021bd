// Device public keys and segment signatures.
//
// A device registers the Base64 text of its P-256 public key as a DER
// SubjectPublicKeyInfo (91 bytes: a fixed prefix, then the uncompressed
// point). A segment's signature is ECDSA P-256 over SHA-256 of the manifest
// text, as r then s (32 bytes each, big-endian), in Base64.

import crypto from 'node:crypto';

const SPKI_PREFIX = Buffer.from('3059301306072a8648ce3d020106082a8648ce3d030107034200', 'hex');
const SPKI_BYTES = 91;
const SIGNATURE_BYTES = 64;
export const MAX_SIGNATURE_TEXT = 200;

// Strict standard Base64: the standard alphabet, correct padding, nothing else.
export function strictBase64(text) {
  if (typeof text !== 'string' || text.length % 4 !== 0 || !/^[A-Za-z0-9+/]*={0,2}$/.test(text)) return null;
  const bytes = Buffer.from(text, 'base64');
  return bytes.toString('base64') === text ? bytes : null;
}

// The key object for a registered public key text, or null when the text is
// not a P-256 point in the form above.
export function parseDevicePublicKey(text) {
  const der = strictBase64(text);
  if (!der || der.length !== SPKI_BYTES || !der.subarray(0, SPKI_PREFIX.length).equals(SPKI_PREFIX)) return null;
  try {
    // Throws for a point that is not on the curve.
    return crypto.createPublicKey({ key: der, format: 'der', type: 'spki' });
  } catch {
    return null;
  }
}

export function verifyManifestSignature(publicKey, manifestText, signatureText) {
  if (typeof signatureText !== 'string' || signatureText.length > MAX_SIGNATURE_TEXT) return false;
  const signature = strictBase64(signatureText);
  if (!signature || signature.length !== SIGNATURE_BYTES) return false;
  try {
    return crypto.verify('sha256', Buffer.from(manifestText, 'utf8'), { key: publicKey, dsaEncoding: 'ieee-p1363' }, signature);
  } catch {
    return false;
  }
}
