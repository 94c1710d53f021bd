#include "timestamps/test_authority.hpp"

#include <cstdlib>

#include "library/file_io.hpp"
#include "seal/rfc3161.hpp"

namespace brivon::timestamps {

AuthoritySettings test_authority() {
    AuthoritySettings settings;
    if (const char* url = std::getenv("BRIVON_TEST_TSA_URL")) settings.url = url;
    if (const char* file = std::getenv("BRIVON_TEST_TSA_CA_FILE"); file != nullptr && *file != '\0') {
        settings.trust_anchors_pem =
            library::read_whole_file(file, seal::rfc3161::kMaxTrustAnchorBytes).value_or(std::string());
    }
    return settings;
}

}  // namespace brivon::timestamps
