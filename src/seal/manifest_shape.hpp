#pragma once
// The shape of an upload manifest, the one kind of text the device key signs
// for the user interface.
//
// A seal's signature is the device key over SHA-256 of a clip's 32-byte
// digest, so a key that signed any text it was handed would sign a digest
// that happens to be valid UTF-8 and so seal a clip this program never
// wrote. A manifest can never be such a digest: it is a JSON object of at
// least two 64-digit hashes.

#include <string_view>

namespace brivon::seal {

inline constexpr std::string_view kManifestRecordedApp = "macos.brivon";
// The value of the optional member "seal" in the manifest of a clip that has
// no seal.
inline constexpr std::string_view kManifestNoSeal = "none";

// Whether text is a manifest as the web application accepts it: exactly the
// canonical text (members sorted by name, no white space, strings escaped
// only where JSON requires) of an object with the members "aiUse" (optional,
// 1 to 500 bytes of a-z, 0-9, ',', '-', ':', '_'), "artworkId", "captureHash"
// and "uploadHash" (64 lower-case hexadecimal digits each), "deviceId",
// "nonce" and "previousHash" (optional), "recordedApp" ("macos.brivon"),
// "recordedDuration" (a whole number from 0 to 2^53 - 1), "seal" (optional,
// only "none": the clip has no seal) and "segmentId";
// every text member non-empty, no other members, at most 8,192 bytes.
bool has_manifest_shape(std::string_view text);

}  // namespace brivon::seal
