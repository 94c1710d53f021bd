#include "sync/address_rule.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brivon::sync {
namespace {

constexpr std::string_view kArtwork = "3f2c7f0e-5b1a-4c1e-9a8e-6a1f2b3c4d5e";
constexpr std::string_view kOther = "8d4b2a61-0f3e-4c7d-b5a9-1e2f3a4b5c6d";
constexpr std::string_view kOrigin = "https://app.brivon.example";

struct Case {
    std::string url;
    UploadKind kind;
    bool allowed;
};

std::string path(std::string_view artwork, std::string_view kind) {
    return "/api/artworks/" + std::string(artwork) + "/" + std::string(kind);
}

TEST(UploadAddressRule, OnlyTheWebApplicationsOwnOrigin) {
    const std::string segment = path(kArtwork, "segment");
    const std::string process = path(kArtwork, "process");
    const Case cases[] = {
        {"https://app.brivon.example" + segment, UploadKind::Segment, true},
        {"https://app.brivon.example" + process, UploadKind::Process, true},
        // Anything else the web application's domain or this computer has.
        {"http://app.brivon.example" + segment, UploadKind::Segment, false},
        {"https://app.brivon.example:443" + segment, UploadKind::Segment, false},
        {"https://app.brivon.example:8443" + segment, UploadKind::Segment, false},
        {"https://brivon.example" + segment, UploadKind::Segment, false},
        {"https://other.brivon.example" + segment, UploadKind::Segment, false},
        {"https://localhost" + segment, UploadKind::Segment, false},
        {"http://127.0.0.1:3000" + segment, UploadKind::Segment, false},
        {"http://127.0.0.1:4444" + segment, UploadKind::Segment, false},
        // Hosts that only look alike.
        {"https://app.brivon.example.evil.test" + segment, UploadKind::Segment, false},
        {"https://App.Brivon.example" + segment, UploadKind::Segment, false},
        {"https://user@app.brivon.example" + segment, UploadKind::Segment, false},
        // Query, fragment, line breaks, trailing slash.
        {"https://app.brivon.example" + segment + "?a=1", UploadKind::Segment, false},
        {"https://app.brivon.example" + segment + "#top", UploadKind::Segment, false},
        {"https://app.brivon.example" + segment + "/", UploadKind::Segment, false},
        {"https://app.brivon.example" + segment + "\n", UploadKind::Segment, false},
        // Path: another artwork, the other kind, other spellings.
        {"https://app.brivon.example" + path(kOther, "segment"), UploadKind::Segment, false},
        {"https://app.brivon.example" + segment, UploadKind::Process, false},
        {"https://app.brivon.example" + process, UploadKind::Segment, false},
        {"https://app.brivon.example/api/artworks/" + std::string(kArtwork) + "//segment", UploadKind::Segment, false},
        {"https://app.brivon.example/API/artworks/" + std::string(kArtwork) + "/segment", UploadKind::Segment, false},
        {"HTTPS://app.brivon.example" + segment, UploadKind::Segment, false},
        {"app.brivon.example" + segment, UploadKind::Segment, false},
        {"", UploadKind::Segment, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(upload_address_allowed(c.url, kArtwork, c.kind, kOrigin), c.allowed) << c.url;
    }
}

TEST(UploadAddressRule, AnOriginThatIsNoneAllowsNothing) {
    const std::string segment = path(kArtwork, "segment");
    for (const std::string_view origin :
         {"", "app.brivon.example", "https://app.brivon.example/", "https://a/b", "ftp://app.brivon.example"}) {
        EXPECT_FALSE(upload_address_allowed(std::string(origin) + segment, kArtwork, UploadKind::Segment, origin))
            << origin;
    }
}

TEST(UploadAddressRule, BuiltAgainstTheLocalStandInByDefault) {
    EXPECT_EQ(configured_web_origin(), "http://127.0.0.1:3000");
    EXPECT_TRUE(upload_address_allowed("http://127.0.0.1:3000" + path(kArtwork, "segment"), kArtwork,
                                       UploadKind::Segment, configured_web_origin()));
}

}  // namespace
}  // namespace brivon::sync
