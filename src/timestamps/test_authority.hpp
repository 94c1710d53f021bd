#pragma once
// The time-stamping authority for test programs: its address and trust
// anchors come from the environment, so that a test can run a program
// against a stand-in authority whose certificate chain was made for the run.

#include "timestamps/authority.hpp"

namespace brivon::timestamps {

// BRIVON_TEST_TSA_URL, and the PEM file named by BRIVON_TEST_TSA_CA_FILE
// (read at most to seal::rfc3161::kMaxTrustAnchorBytes); unset ones are
// empty.
AuthoritySettings test_authority();

}  // namespace brivon::timestamps
