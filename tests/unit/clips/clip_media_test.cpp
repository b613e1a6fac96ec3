/*
 * Calls the clip media code directly, without a socket, and compares its answers with fixed
 * tables. One test feeds Range header values to the parser. Two build small clip folders, pass
 * requests to serve_clip_media and check status, headers, length and whether a file comes back.
 * The last sets the loopback origin that the content security policy reads from shared state, so
 * it has to put that state back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "clips/clip_media.hpp"
#include "config/app_config.hpp"
#include "fakes/test_support.hpp"

using namespace korvi::clips;
using korvi::testing::TmpDir;
using korvi::testing::write_file;
namespace fs = std::filesystem;

TEST(ClipMedia, ParsesOneByteRange) {
    using R = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
    // A range is a first and last byte, both inclusive; nullopt means the value is refused.
    struct Case {
        std::string value;
        std::uint64_t size;
        R range;
    };
    // A suffix counts from the end: the last 500 of 1000 bytes are 500 to 999, and a suffix longer
    // than the file gives the whole file. An end past the file is cut to size - 1, but a start at
    // or past the size is refused, so an empty file has no valid range. The twenty-digit start
    // does not fit in 64 bits and must not wrap to a small number.
    const Case cases[] = {
        {"bytes=0-", 10'000'000, R({0, 9'999'999})},
        {"bytes=-500", 1000, R({500, 999})},
        {"bytes=-5000", 1000, R({0, 999})},
        {"bytes=0-99999", 1000, R({0, 999})},
        {"  bytes= 10 - 20 ", 1000, R({10, 20})},
        {"bytes=+5-6", 1000, R({5, 6})},
        {"bytes=100-50", 1000, std::nullopt},
        {"bytes=1000-", 1000, std::nullopt},
        {"bytes=0-1,5-6", 1000, std::nullopt},
        {"bytes=-0", 1000, std::nullopt},
        {"items=0-1", 1000, std::nullopt},
        {"bytes=", 1000, std::nullopt},
        {"Bytes=0-1", 1000, std::nullopt},
        {"bytes=0-", 0, std::nullopt},
        {"bytes=+-1", 1000, std::nullopt},
        {"bytes=99999999999999999999-", 1000, std::nullopt},
        {"bytes=0x1-2", 1000, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_byte_range(c.value, c.size), c.range) << c.value;
}

TEST(ClipMedia, AnswersByTheRules) {
    TmpDir dir;
    fs::create_directories(dir / ".korvi");
    // The space in the name makes the requests below depend on percent-decoding.
    write_file(dir / "Race day.mp4", std::string(1000, 'v'));
    write_file(dir / ".korvi" / "Race day.json", "{}");
    write_file(dir / ".korvi" / "Race day.jpg", std::string(200, 'j'));
    // This clip has a thumbnail but no .json beside it, which is why /t/Lonely.jpg gives 404
    // below.
    write_file(dir / "Lonely.mp4", "x");
    write_file(dir / ".korvi" / "Lonely.jpg", "x");
    // MediaRequest takes the origin before the range, the reverse of this helper's arguments.
    auto ask = [&](std::string method, std::string path, std::optional<std::string> range = {},
                   std::optional<std::string> origin = {}) {
        return serve_clip_media(MediaRequest{std::move(method), std::move(path), std::move(origin), std::move(range)},
                                dir.path());
    };
    struct Case {
        std::string method, path;
        std::uint16_t status;
    };
    // Broken escapes (%zz, a cut-off %2) and bytes that are not UTF-8 (%ff) give 400; well-formed
    // names that match no clip give 404. The query after ? is ignored.
    const Case cases[] = {
        {"POST", "/v/Race%20day.mp4", 405},   {"GET", "/v/Race%20day.mp4", 200},
        {"GET", "/v/Race%20day.mp4?v=3", 200}, {"GET", "/t/Race%20day.jpg", 200},
        {"GET", "/v/Race%20day.MP4", 404},    {"GET", "/v/Race%20day", 404},
        {"GET", "/x/Race%20day.mp4", 404},    {"GET", "/v/%zz.mp4", 400},
        {"GET", "/v/Race%2", 400},            {"GET", "/v/%2e%2eRace.mp4", 404},
        {"GET", "/v/%ff.mp4", 400},           {"GET", "/t/Lonely.jpg", 404},
        {"GET", "/v/../Race day.mp4", 404},   {"GET", "", 404},
    };
    for (const auto& c : cases) EXPECT_EQ(ask(c.method, c.path).status, c.status) << c.method << " " << c.path;

    auto whole = ask("GET", "/v/Race%20day.mp4");
    EXPECT_EQ(whole.length, 1000u);
    ASSERT_TRUE(whole.file);
    auto err = ask("POST", "/v/Race%20day.mp4");
    EXPECT_EQ(err.headers, (decltype(err.headers){{"cache-control", "no-store"}}));
    EXPECT_FALSE(err.file);

    // HEAD gets the headers of a ranged answer but no file. The last 500 of 1000 bytes start at
    // 500, so content-length is 999 - 500 + 1 = 500.
    auto part = ask("HEAD", "/v/Race%20day.mp4", "bytes=-500", "korvi://localhost");
    EXPECT_EQ(part.status, 206);
    EXPECT_FALSE(part.file);
    const decltype(part.headers) expected{{"content-type", "video/mp4"},
                                          {"accept-ranges", "bytes"},
                                          {"cache-control", "no-cache"},
                                          {"access-control-allow-origin", "korvi://localhost"},
                                          {"vary", "Origin"},
                                          {"content-range", "bytes 500-999/1000"},
                                          {"content-length", "500"}};
    EXPECT_EQ(part.headers, expected);
    auto foreign = ask("GET", "/v/Race%20day.mp4", std::nullopt, "https://evil.example");
    for (const auto& h : foreign.headers) EXPECT_NE(h.first, "access-control-allow-origin");
#if !defined(KORVI_DEVELOPMENT_BUILD)
    auto dev = ask("GET", "/v/Race%20day.mp4", std::nullopt, "http://localhost:1420");
    for (const auto& h : dev.headers) EXPECT_NE(h.first, "access-control-allow-origin");
#endif
    auto bad = ask("GET", "/v/Race%20day.mp4", "bytes=0-1,5-6");
    EXPECT_EQ(bad.status, 416);
    // The 416 answer states the full size, from which a client can form a valid range.
    EXPECT_EQ(bad.headers, (decltype(bad.headers){{"content-range", "bytes */1000"}}));
}

TEST(ClipMedia, LargeFilesOnlyByRanges) {
    TmpDir dir;
    fs::create_directories(dir / ".korvi");
    write_file(dir / ".korvi" / "Big.json", "{}");
    {
        std::FILE* f = std::fopen((dir / "Big.mp4").c_str(), "wb");
        ASSERT_TRUE(f);
        std::fclose(f);
    }
    // resize_file needs an existing file, hence the empty one created above.
    fs::resize_file(dir / "Big.mp4", 600ull * 1024 * 1024);  // sparse
    EXPECT_EQ(serve_clip_media({"GET", "/v/Big.mp4", {}, {}}, dir.path()).status, 413);
    // An open-ended range is shortened to max_range_bytes instead of refused, so a player has to
    // ask again for the rest.
    auto first = serve_clip_media({"GET", "/v/Big.mp4", {}, "bytes=0-"}, dir.path());
    EXPECT_EQ(first.status, 206);
    EXPECT_EQ(first.length, max_range_bytes);
    EXPECT_EQ(serve_clip_media({"GET", "/v/Big.mp4", {}, {}}, std::nullopt).status, 404);
}

TEST(ClipMedia, ThePolicyNamesTheExactLoopbackOrigin) {
    korvi::config::set_clip_media_origin("http://127.0.0.1:40123");
    const std::string policy = korvi::config::content_security_policy("/index.html");
    // Put back before the first assertion, because a failed ASSERT returns at once and would leave
    // the origin set for later tests.
    korvi::config::set_clip_media_origin("");
    for (const char* directive : {"img-src", "media-src"}) {
        const auto at = policy.find(directive);
        ASSERT_NE(at, std::string::npos);
        // When no semicolon follows, the huge count makes substr stop at the end of the policy.
        const std::string sources = policy.substr(at, policy.find(';', at) - at);
        EXPECT_NE(sources.find(" http://127.0.0.1:40123"), std::string::npos) << sources;
        EXPECT_EQ(sources.find("127.0.0.1:*"), std::string::npos) << sources;
    }
    EXPECT_EQ(korvi::config::content_security_policy("/index.html").find("127.0.0.1"), std::string::npos);
}
