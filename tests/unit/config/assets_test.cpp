/*
 * Tests the lookup of web files by request path, and the script hashes and content security policy
 * that go with them. The list from asset_paths drives find_asset, whose bytes and content type are
 * checked, and those bytes are hashed here a second time to compare with script_hashes. The policy
 * test then takes script_hashes as given and checks how its entries appear in the policy text, so
 * a wrong digest shows in the hash test and not there.
 */
#include "config/assets.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "config/app_config.hpp"

namespace korvi::config {
namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// A policy source is the quoted prefix plus the padded base64 of the raw digest. 32 digest bytes
// give 44 characters, and with 8 in front and 1 behind that makes the 53 checked in the hash test.
std::string sha256_source(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    // EVP_EncodeBlock also writes a closing NUL, 45 bytes in all, but returns 44 without it.
    unsigned char b64[64] = {};
    const int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<const char*>(b64), static_cast<std::size_t>(n)) + "'";
}

TEST(Assets, EveryPathIsFoundWithItsContentType) {
    const auto paths = asset_paths();
    ASSERT_EQ(paths.size(), asset_count());
    ASSERT_TRUE(std::is_sorted(paths.begin(), paths.end()));
    const std::map<std::string_view, std::string_view> types{
        {".html", "text/html"},  {".js", "text/javascript"}, {".css", "text/css"},
        {".webp", "image/webp"}, {".png", "image/png"},      {".svg", "image/svg+xml"},
        {".woff2", "font/woff2"}, {".woff", "font/woff"}, {".json", "application/json"}, {".ico", "image/x-icon"},
    };
    for (auto path : paths) {
        SCOPED_TRACE(std::string(path));
        auto asset = find_asset(path);
        ASSERT_TRUE(asset.has_value());
        EXPECT_FALSE(asset->bytes.empty());
        // The last dot decides, so a.min.js counts as .js. An extension without an entry in types
        // fails the test, so a new kind of file needs a row above.
        const auto dot = path.rfind('.');
        ASSERT_NE(dot, std::string_view::npos);
        auto it = types.find(path.substr(dot));
        ASSERT_NE(it, types.end());
        EXPECT_EQ(asset->content_type, it->second);
    }
}

TEST(Assets, EntryPageIsServedForTheBareOriginAndLoadsItsScriptsAsFiles) {
    auto index = find_asset("/index.html");
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ(index->content_type, "text/html");
    EXPECT_NE(index->bytes.find("<div id=\"app\">"), std::string::npos);
    // The policy refuses inline code: the page only names script and style files of the table.
    EXPECT_EQ(index->bytes.find("<style"), std::string::npos);
    EXPECT_EQ(index->bytes.find("<script>"), std::string::npos);
    EXPECT_EQ(index->bytes.find("<script type=\"module\">"), std::string::npos);
    for (std::string_view root : {"/", ""}) {
        auto same = find_asset(root);
        ASSERT_TRUE(same.has_value()) << "'" << root << "'";
        EXPECT_EQ(same->bytes, index->bytes);
    }
    // pos stands on the opening quote. For a quoted /assets/a.js at pos 10 the closing quote is at
    // 23, so 23 - 10 - 1 = 12 characters are looked up.
    std::size_t pos = 0;
    int referenced = 0;
    while ((pos = index->bytes.find("\"/assets/", pos)) != std::string::npos) {
        const auto end = index->bytes.find('"', pos + 1);
        const auto ref = index->bytes.substr(pos + 1, end - pos - 1);
        EXPECT_TRUE(find_asset(ref).has_value()) << ref;
        ++referenced;
        pos = end;
    }
    // Without this, a page that names no files at all would pass the loop unchecked.
    EXPECT_GT(referenced, 0);
}

TEST(Assets, OnlyTheExactPathIsFound) {
    std::string script;
    for (auto p : asset_paths())
        if (ends_with(p, ".js")) script = std::string(p);
    ASSERT_FALSE(script.empty());
    std::string upper = script;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    std::string escaped = script;
    escaped.replace(escaped.rfind('.'), 1, "%2E");
    // Lookup must not fold case, decode percent escapes, resolve dot segments or strip a query.
    // The explicit length 12 keeps the NUL after the 11 characters of the path.
    const std::string misses[] = {
        "/INDEX.html",
        "/Index.html",
        "index.html",
        "/index.html/",
        "/index.html ",
        "//index.html",
        "/./index.html",
        "/assets/../index.html",
        "/..",
        "/../index.html",
        "/%69ndex.html",
        "/index%2Ehtml",
        "/index.html?x=1",
        "/index.html#top",
        std::string("/index.html\0", 12),
        upper,
        escaped,
        script.substr(0, script.size() - 1),
        script + "x",
        "/assets",
        "/assets/",
        "/missing.js",
    };
    for (const auto& path : misses) EXPECT_FALSE(find_asset(path).has_value()) << path;
}

TEST(Assets, ScriptHashesAreTheDigestsOfEveryScriptFileAscending) {
    std::set<std::string> expected;
    for (auto p : asset_paths()) {
        if (!ends_with(p, ".js")) continue;
        auto asset = find_asset(p);
        ASSERT_TRUE(asset.has_value());
        // Files with equal bytes fall together in the set, so the size check below also proves
        // that script_hashes repeats nothing.
        expected.insert(sha256_source(asset->bytes));
    }
    ASSERT_FALSE(expected.empty());
    const auto hashes = script_hashes("/index.html");
    ASSERT_TRUE(std::is_sorted(hashes.begin(), hashes.end()));
    EXPECT_EQ(std::set<std::string>(hashes.begin(), hashes.end()), expected);
    EXPECT_EQ(hashes.size(), expected.size());
    for (auto h : hashes) EXPECT_EQ(h.size(), 53u) << h;
}

TEST(Assets, EntryPagePolicyListsEveryScriptHashAfterSelf) {
    const std::string policy = config::content_security_policy("/index.html");
    std::string expected = "script-src 'self'";
    for (auto h : script_hashes("/index.html")) expected += " " + std::string(h);
    // The trailing space keeps script-src-elem from matching. A directive at the very end may have
    // no semicolon and then runs to the end of the policy.
    const auto start = policy.find("script-src ");
    ASSERT_NE(start, std::string::npos) << policy;
    const auto end = policy.find(';', start);
    EXPECT_EQ(policy.substr(start, end == std::string::npos ? std::string::npos : end - start), expected);
    EXPECT_NE(policy.find("style-src 'self'"), std::string::npos);
    EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos);
}

}  // namespace
}  // namespace korvi::config
