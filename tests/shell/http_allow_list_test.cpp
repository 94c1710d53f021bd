#include "shell/http_allow_list.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace brivon::shell {
namespace {

TEST(HttpAllowListTest, StandardListAllowsTheConfiguredHttpsAndLoopbackOrigins) {
    const auto list =
        HttpAllowList::standard({"https://app.brivon.art", "https://abcd.supabase.co", "http://insecure.example",
                                 "http://127.0.0.1:3000", "http://localhost:54321/auth"});
    struct Case {
        const char* address;
        bool allowed;
    };
    const Case cases[] = {
        {"http://127.0.0.1:3000/api/profile", true},
        {"http://127.0.0.1:3000", true},
        {"http://localhost:3000/x?y=1", true},
        {"http://LOCALHOST:3000/x", true},
        {"http://127.0.0.1:54321/auth/v1/token", true},
        {"http://localhost:54321/", true},
        {"https://app.brivon.art/api/library", true},
        {"https://app.brivon.art:443/x", true},
        {"https://abcd.supabase.co/auth/v1/user", true},
        {"https://APP.brivon.art/", true},
        // Another port, host or scheme.
        {"http://127.0.0.1:3001/", false},
        {"http://127.0.0.1/", false},
        {"http://127.0.0.2:3000/", false},
        {"https://127.0.0.1:3000/", false},
        {"http://[::1]:3000/", false},
        {"http://localhost.:3000/", false},
        {"http://app.brivon.art/", false},
        {"https://app.brivon.art:8443/", false},
        {"https://evil.brivon.art/", false},
        {"https://app.brivon.art.evil.example/", false},
        {"http://insecure.example/", false},
        {"ftp://127.0.0.1:3000/", false},
        {"file:///etc/passwd", false},
        {"ws://127.0.0.1:3000/", false},
        // Credentials and addresses that are not complete.
        {"http://user@127.0.0.1:3000/", false},
        {"http://user:pw@127.0.0.1:3000/", false},
        {"http://evil.example@127.0.0.1:3000/", false},
        {"127.0.0.1:3000/x", false},
        {"//127.0.0.1:3000/x", false},
        {"", false},
        {"not an address", false},
    };
    for (const auto& c : cases) {
        const auto checked = list.check(c.address);
        EXPECT_EQ(checked.has_value(), c.allowed) << c.address;
        if (!checked) {
            EXPECT_EQ(checked.error().text, kAddressRefusedText);
        }
    }
}

TEST(HttpAllowListTest, TheConfiguredLoopbackPortsAreTheOnlyPlainHttpOnes) {
    struct Case {
        std::vector<std::string_view> configured;
        std::vector<AllowedOrigin> origins;
    };
    const Case cases[] = {
        // Stand-ins started on other ports, as when 3000 and 54321 are taken.
        {{"http://127.0.0.1:41000", "http://localhost:41001"},
         {{"http", "127.0.0.1", 41000},
          {"http", "localhost", 41000},
          {"http", "127.0.0.1", 41001},
          {"http", "localhost", 41001}}},
        // A release build reaches its HTTPS services and nothing local.
        {{"https://app.brivon.art", "https://abcd.supabase.co"},
         {{"https", "app.brivon.art", 443}, {"https", "abcd.supabase.co", 443}}},
        // Both services on one port, and configured values that add nothing.
        {{"http://127.0.0.1:3000", "http://LOCALHOST:3000/auth"},
         {{"http", "127.0.0.1", 3000}, {"http", "localhost", 3000}}},
        {{"http://insecure.example", "http://127.0.0.2:3000", "http://[::1]:3000", "garbage", ""}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HttpAllowList::standard(c.configured).origins(), c.origins) << c.configured.size();
    }
    const auto list = HttpAllowList::standard({"http://127.0.0.1:41000"});
    EXPECT_TRUE(list.check("http://localhost:41000/api/library").has_value());
    EXPECT_FALSE(list.check("http://127.0.0.1:3000/api/library").has_value());
    EXPECT_FALSE(list.check("http://127.0.0.1:54321/auth/v1/token").has_value());
}

TEST(HttpAllowListTest, OriginOfNormalisesSchemeHostAndPort) {
    const auto origin = origin_of("HTTPS://App.Brivon.Art/path");
    ASSERT_TRUE(origin);
    EXPECT_EQ(*origin, (AllowedOrigin{"https", "app.brivon.art", 443}));
    EXPECT_FALSE(origin_of("http://u@h/"));
}

}  // namespace
}  // namespace brivon::shell
