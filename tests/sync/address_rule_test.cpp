#include "sync/address_rule.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brivon::sync {
namespace {

constexpr std::string_view kArtwork = "3f2c7f0e-5b1a-4c1e-9a8e-6a1f2b3c4d5e";
constexpr std::string_view kOther = "8d4b2a61-0f3e-4c7d-b5a9-1e2f3a4b5c6d";
constexpr std::string_view kDomain = "brivon.example";

struct Case {
    std::string url;
    UploadKind kind;
    bool allowed;
};

std::string path(std::string_view artwork, std::string_view kind) {
    return "/api/artworks/" + std::string(artwork) + "/" + std::string(kind);
}

TEST(UploadAddressRule, Table) {
    const std::string segment = path(kArtwork, "segment");
    const std::string process = path(kArtwork, "process");
    const Case cases[] = {
        // Loopback, either scheme, with or without a port.
        {"https://localhost:3000" + segment, UploadKind::Segment, true},
        {"http://127.0.0.1" + segment, UploadKind::Segment, true},
        {"http://localhost:3000" + process, UploadKind::Process, true},
        // The web application's domain and its sub-hosts, secure only.
        {"https://brivon.example" + segment, UploadKind::Segment, true},
        {"https://app.brivon.example:8443" + segment, UploadKind::Segment, true},
        {"http://app.brivon.example" + segment, UploadKind::Segment, false},
        {"http://brivon.example" + segment, UploadKind::Segment, false},
        // Hosts that only look alike.
        {"https://evilbrivon.example" + segment, UploadKind::Segment, false},
        {"https://brivon.example.evil.test" + segment, UploadKind::Segment, false},
        {"https://.brivon.example" + segment, UploadKind::Segment, false},
        {"https://LOCALHOST" + segment, UploadKind::Segment, false},
        {"https://App.Brivon.example" + segment, UploadKind::Segment, false},
        {"http://[::1]:3000" + segment, UploadKind::Segment, false},
        {"http://127.0.0.2" + segment, UploadKind::Segment, false},
        // User information would make a client connect to the host after "@".
        {"https://localhost:x@evil.test" + segment, UploadKind::Segment, false},
        {"https://user@localhost" + segment, UploadKind::Segment, false},
        // Query, fragment, line breaks, trailing slash.
        {"https://localhost" + segment + "?a=1", UploadKind::Segment, false},
        {"https://localhost" + segment + "#top", UploadKind::Segment, false},
        {"https://localhost" + segment + "/", UploadKind::Segment, false},
        {"https://localhost" + segment + "\n", UploadKind::Segment, false},
        {"https://local\rhost" + segment, UploadKind::Segment, false},
        // Path: another artwork, the other kind, other spellings.
        {"https://localhost" + path(kOther, "segment"), UploadKind::Segment, false},
        {"https://localhost" + segment, UploadKind::Process, false},
        {"https://localhost" + process, UploadKind::Segment, false},
        {"https://localhost/api/artworks/" + std::string(kArtwork) + "//segment", UploadKind::Segment, false},
        {"https://localhost/API/artworks/" + std::string(kArtwork) + "/segment", UploadKind::Segment, false},
        // Scheme and shape.
        {"ftp://localhost" + segment, UploadKind::Segment, false},
        {"HTTPS://localhost" + segment, UploadKind::Segment, false},
        {"localhost" + segment, UploadKind::Segment, false},
        {"https://localhost", UploadKind::Segment, false},
        {"", UploadKind::Segment, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(upload_address_allowed(c.url, kArtwork, c.kind, kDomain), c.allowed) << c.url;
    }
}

TEST(UploadAddressRule, AnEmptyBaseDomainAllowsOnlyLoopback) {
    const std::string segment = path(kArtwork, "segment");
    EXPECT_TRUE(upload_address_allowed("https://localhost" + segment, kArtwork, UploadKind::Segment, ""));
    EXPECT_FALSE(upload_address_allowed("https://host." + segment, kArtwork, UploadKind::Segment, ""));
    EXPECT_FALSE(upload_address_allowed("https://" + segment, kArtwork, UploadKind::Segment, ""));
}

TEST(UploadAddressRule, BuiltAgainstTheLocalStandInByDefault) {
    EXPECT_FALSE(configured_web_base_domain().empty());
    EXPECT_TRUE(upload_address_allowed("http://localhost:3000" + path(kArtwork, "segment"), kArtwork,
                                       UploadKind::Segment, configured_web_base_domain()));
}

}  // namespace
}  // namespace brivon::sync
