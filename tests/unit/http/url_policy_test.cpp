/*
 * Tests which addresses the HTTP client may fetch and how its failures are reported.
 * check_fetch_url either returns a normalised address or an invalid error with a fixed sentence.
 * append_query then extends an accepted address, and still_checked repeats the check on the
 * finished text. The remaining tests cover the Retry-After header, the mapping from curl codes to
 * launcher errors, and the single shared client.
 */
#include <gtest/gtest.h>

#include <curl/curl.h>

#include "config/app_config.hpp"
#include "http/http_client.hpp"
#include "http/http_texts.hpp"
#include "http/url_policy.hpp"

namespace korvi::http {
namespace {

// Held as a std::string so that the rows can build addresses with +.
const std::string host(config::hosts::portal_en);

TEST(CheckFetchUrl, ChecksRunInOrderWithTheirSentences) {
    struct Case {
        std::string url;
        // For accepted rows the normalised text is compared; for refused rows it is left empty and
        // not read.
        std::string_view error;  // empty: accepted
        std::string normalised = {};
    };
    // Rows with several faults fix the order of the checks: malformed text, scheme, credentials,
    // port, then host. The http row with a user, port 8443 and a numeric host reports only the
    // scheme, and user:pw with port 8443 reports the credentials. Normalising lowers the case of
    // scheme and host, drops port 443 and the fragment, and resolves "/a/../api" to "/api" while
    // keeping the query. The upper-case row spells the host out, so it must change together with
    // `host`.
    const Case cases[] = {
        {"https://" + host + "/api/news", "", "https://" + host + "/api/news"},
        {"https://" + host + ":443/api/news", "", "https://" + host + "/api/news"},
        {"HTTPS://UCP.KORVI.DROVANEL.NET/api/news", "", "https://" + host + "/api/news"},
        {"https://" + host, "", "https://" + host},
        {"https://" + host + "/a/../api/x?q=1#frag", "", "https://" + host + "/api/x?q=1"},
        {"not a url", texts::malformed_url},
        {"/api/news", texts::malformed_url},
        {"https://" + host + "\\@evil.example/", texts::malformed_url},
        {"http://" + host + "/api/news", texts::https_only},
        {"wss://" + host + "/gateway", texts::https_only},
        {"ftp://" + host + "/x", texts::https_only},
        {"http://user@127.0.0.1:8443/", texts::https_only},
        {"https://user@" + host + "/", texts::no_credentials},
        {"https://:pw@" + host + "/", texts::no_credentials},
        {"https://user:pw@" + host + ":8443/", texts::no_credentials},
        {"https://" + host + ":8443/api/news", texts::default_port_only},
        {"https://" + host + ":80/", texts::default_port_only},
        {"https://" + host + "./api/news", texts::host_not_allowed},
        {"https://evil." + host + "/", texts::host_not_allowed},
        {"https://" + host + ".evil.example/", texts::host_not_allowed},
        {"https://127.0.0.1/", texts::host_not_allowed},
        {"https://[::1]/", texts::host_not_allowed},
        {"https:///path", texts::host_not_allowed},
        {"https:relative", texts::host_not_allowed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto r = check_fetch_url(c.url);
        if (c.error.empty()) {
            ASSERT_TRUE(r) << r.error().message;
            EXPECT_EQ(r->text(), c.normalised);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), base::Error::invalid(c.error));
        }
    }
}

// Text after the host and port that is not a path would join the host once the default port is
// dropped ("https://host:8443/x", "https://host:evil.example/x"); such an address is malformed.
TEST(CheckFetchUrl, AuthorityTricksAreMalformed) {
    // The last row also uses http, yet it is reported as malformed because that check comes before
    // the one on the scheme.
    for (const std::string& url : {"https://" + host + ":443:8443/api/news", "https://" + host + ":443:evil.example/x",
                                   "https://" + host + ":443.evil.example/x", "https://" + host + ":443:",
                                   "https://" + host + "::443/x", "http://" + host + ":443:8443/x"}) {
        SCOPED_TRACE(url);
        auto r = check_fetch_url(url);
        ASSERT_FALSE(r) << r->text();
        EXPECT_EQ(r.error(), base::Error::invalid(texts::malformed_url));
    }
    auto plain = check_fetch_url("https://" + host + ":443/api/news");
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->still_checked());
}

TEST(CheckFetchUrl, EveryAllowListedHostPassesAndTheListHasThirteen) {
    // The fixed count makes adding or removing a host fail here until the number is changed on
    // purpose.
    EXPECT_EQ(fetch_allow_list().size(), 13u);
    for (auto h : fetch_allow_list()) {
        SCOPED_TRACE(h);
        EXPECT_TRUE(check_fetch_url("https://" + std::string(h) + "/"));
    }
    // The current wiki is a link target, not a fetch origin.
    EXPECT_FALSE(check_fetch_url("https://" + std::string(config::hosts::wiki) + "/"));
}

TEST(CheckFetchUrl, AppendedQueryIsFormEncodedAfterTheExistingOne) {
    auto r = check_fetch_url("https://" + host + "/api/events/upcoming?limit=30");
    ASSERT_TRUE(r);
    // A space becomes "+", and "&", "=" and "/" are percent-encoded so that they cannot split the
    // value. The é becomes its two UTF-8 bytes, %C3%A9, and "*" stays as it is. Since the address
    // already has a query, the pairs are joined to it with "&".
    std::pair<std::string, std::string> q[] = {{"q", "a b&c=d/é"}, {"x*y", "1"}};
    r->append_query(q);
    EXPECT_EQ(r->text(), "https://" + host + "/api/events/upcoming?limit=30&q=a+b%26c%3Dd%2F%C3%A9&x*y=1");
    EXPECT_EQ(r->host(), host);
}

// The client checks the address once more before sending; that check compares the very text that was
// built, so an encoded ",", "/", "&", "?", "+" or "=" in a value neither fails it nor is decoded.
TEST(CheckFetchUrl, EncodedQueryBytesPassTheSecondCheckUnchanged) {
    const std::pair<std::string, std::string> values[] = {
        {"glass,theft", "glass%2Ctheft"}, {"stan, kirija", "stan%2C+kirija"}, {"Q&A", "Q%26A"},
        {"c++", "c%2B%2B"},               {"how to join?", "how+to+join%3F"}, {"a=b/c", "a%3Db%2Fc"},
    };
    for (const auto& [value, encoded] : values) {
        SCOPED_TRACE(value);
        auto r = check_fetch_url("https://" + host + "/api/search");
        ASSERT_TRUE(r);
        // This address has no query yet, so the first pair is introduced by "?" rather than "&".
        const std::pair<std::string, std::string> q[] = {{"q", value}};
        r->append_query(q);
        EXPECT_EQ(r->text(), "https://" + host + "/api/search?q=" + encoded);
        EXPECT_TRUE(r->still_checked());

        // The same address given whole keeps its query byte for byte.
        auto whole = check_fetch_url("https://" + host + "/api/search?q=" + encoded);
        ASSERT_TRUE(whole) << whole.error().message;
        // Parsing must neither decode %2C nor encode its percent sign again; either would change
        // the address that is sent.
        EXPECT_EQ(whole->text(), "https://" + host + "/api/search?q=" + encoded);
        EXPECT_TRUE(whole->still_checked());
    }
}

TEST(RetryAfter, ParsesSecondsOnly) {
    struct Case {
        const char* value;  // null: header absent
        std::optional<std::uint64_t> ms;
    };
    // Whole seconds become milliseconds, with spaces, tabs and a leading plus allowed: " +5 "
    // gives 5,000. A result too large for 64 bits is held at the maximum: 18446744073709552 times
    // 1,000 is 385 above it. A number that does not itself fit in 64 bits gives no value, and
    // neither does a date. "0" is a real wait of zero, distinct from an absent header.
    const Case cases[] = {
        {nullptr, std::nullopt},
        {"120", 120'000},
        {" +5 ", 5'000},
        {"\t7\t", 7'000},
        {"0", 0},
        {"-5", std::nullopt},
        {"5.5", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
        {"12\x01", std::nullopt},
        {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"18446744073709552", std::numeric_limits<std::uint64_t>::max()},
        {"18446744073709551616", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(absent)");
        Headers h{{"Content-Type", "application/json"}};
        // The header is added in lower case and after another one, so the lookup has to find it by
        // name and not by position.
        if (c.value) h.push_back({"retry-after", c.value});
        EXPECT_EQ(retry_after_ms(h), c.ms);
    }
}

TEST(TransportError, MapsCurlFailures) {
    struct Case {
        CURLcode code;
        bool head;
        base::Error expected;
    };
    // The flag decides a receive error: offline when false, a server error when true. A timeout is
    // offline either way. CURLE_HTTP2 is a server error even when the flag is false, so false
    // alone does not mean offline.
    const Case cases[] = {
        {CURLE_OPERATION_TIMEDOUT, false, base::Error::offline(texts::timed_out)},
        {CURLE_OPERATION_TIMEDOUT, true, base::Error::offline(texts::timed_out)},
        {CURLE_COULDNT_RESOLVE_HOST, false, base::Error::offline(texts::unreachable)},
        {CURLE_COULDNT_CONNECT, false, base::Error::offline(texts::unreachable)},
        {CURLE_SSL_CONNECT_ERROR, false, base::Error::offline(texts::unreachable)},
        {CURLE_PEER_FAILED_VERIFICATION, false, base::Error::offline(texts::unreachable)},
        {CURLE_SEND_ERROR, false, base::Error::offline(texts::unreachable)},
        {CURLE_RECV_ERROR, false, base::Error::offline(texts::unreachable)},
        {CURLE_RECV_ERROR, true, base::Error::server(texts::connection_failed)},
        {CURLE_PARTIAL_FILE, true, base::Error::server(texts::connection_failed)},
        {CURLE_BAD_CONTENT_ENCODING, true, base::Error::server(texts::connection_failed)},
        {CURLE_HTTP2, false, base::Error::server(texts::connection_failed)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(curl_easy_strerror(c.code));
        EXPECT_EQ(transport_error(c.code, c.head), c.expected);
    }
}

TEST(HttpClient, OneClientWithTheLauncherUserAgent) {
    // Comparing addresses shows that both calls return the same object and not two equal clients.
    EXPECT_EQ(&http_client(), &http_client());
    // The version is written out here, as it is in the legal acceptance body test, so a new
    // launcher version means updating both.
    EXPECT_EQ(http_client().user_agent(), "DVN-Launcher/0.21.2 (linux)");
}

}  // namespace
}  // namespace korvi::http
