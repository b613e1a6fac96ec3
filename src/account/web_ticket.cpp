/*
 * Opens a portal page in the browser, signed in when the backend grants a ticket address and at
 * the plain page address otherwise. open_ucp looks up the page's two paths, request_ticket asks
 * for a ticket with the region's token, and check_web_ticket_url decides whether the answered
 * address may be used. Each ticket failure it detects becomes nullopt and leads to the plain page;
 * the errors a caller sees are a refused plain address and a browser that did not open.
 */
#include "account/web_ticket.hpp"

#include <array>
#include <utility>

#include <boost/url/parse.hpp>

#include "account/account_texts.hpp"
#include "api/backend_request.hpp"
#include "context/app_context.hpp"
#include "http/url_policy.hpp"
#include "session/session_secrets.hpp"

namespace korvi::account {

namespace {

constexpr std::size_t min_ticket_bytes = 32;
constexpr std::size_t max_ticket_bytes = 100;

// ucp_paths indexes this table by the value of the page, so the rows must keep the order of
// bridge::UcpPage. The assertion below catches a missing row but not two swapped ones. Only the
// last row holds two different paths.
constexpr std::array<UcpPaths, 20> page_paths{{
    {"/", "/"},
    {"/settings", "/settings"},
    {"/settings/profile", "/settings/profile"},
    {"/subscription", "/subscription"},
    {"/support/new", "/support/new"},
    {"/appeals", "/appeals"},
    {"/developer", "/developer"},
    {"/verify-age", "/verify-age"},
    {"/invite", "/invite"},
    {"/faction", "/faction"},
    {"/banking", "/banking"},
    {"/credit", "/credit"},
    {"/medical", "/medical"},
    {"/dmv", "/dmv"},
    {"/insurance", "/insurance"},
    {"/dealership", "/dealership"},
    {"/stocks", "/stocks"},
    {"/chat-logs", "/chat-logs"},
    {"/admin", "/admin"},
    {"/api/auth/discord/start?intent=link&join=1", "/settings"},
}};
static_assert(page_paths.size() == bridge::ucp_page_names.size());

// The ticket address of the backend's answer when it passes the check; none for every other outcome.
base::Task<std::optional<std::string>> request_ticket(context::AppContext& app, base::Region region, std::string next) {
    std::optional<base::SecretBuffer> token = session::session_token(region);
    if (!token) co_return std::nullopt;
    auto url = api::backend_url(region, web_ticket_path, nullptr);
    if (!url) co_return std::nullopt;
    base::Json body = base::Json::object();
    body["next"] = std::move(next);
    auto answer = co_await api::send_backend_request(app.runtime(), api::HttpMethod::POST, std::move(*url),
                                                     std::move(token), std::move(body));
    token.reset();
    if (!answer || !answer->ok()) co_return std::nullopt;
    base::Json value = api::answer_json(answer->body);
    // The parsed value has its own copy of the ticket, so the raw answer can be wiped before the
    // value is examined.
    base::wipe_string(answer->body);
    if (!value.is_object()) co_return std::nullopt;
    auto it = value.find("url");
    if (it == value.end() || !it->is_string()) co_return std::nullopt;
    std::string address = it->get<std::string>();
    // get made a copy, so the string inside value has to be wiped separately.
    base::wipe_string(it->get_ref<std::string&>());
    if (!check_web_ticket_url(region, address)) {
        base::wipe_string(address);
        co_return std::nullopt;
    }
    co_return address;
}

}  // namespace

UcpPaths ucp_paths(bridge::UcpPage page) { return page_paths[static_cast<std::size_t>(page)]; }

// The returned view points into the caller's text and is valid only as long as that text;
// request_ticket uses just whether there is one. Scheme, host and path are compared exactly,
// without folding case.
std::optional<boost::urls::url_view> check_web_ticket_url(base::Region region, std::string_view address) {
    auto parsed = boost::urls::parse_uri(address);
    if (!parsed) return std::nullopt;
    const boost::urls::url_view url = *parsed;
    if (url.scheme() != "https") return std::nullopt;
    if (!url.has_authority() || url.host_type() != boost::urls::host_type::name) return std::nullopt;
    // Cuts off the 8 characters of the scheme. The rest is compared with a bare host, so a base
    // address with a port or a path would match no ticket.
    const std::string expected_host = api::region_base_url(region).substr(std::string_view("https://").size());
    if (url.encoded_host() != expected_host) return std::nullopt;
    // Any user information is refused, a password alone ("https://:x@host/...") included.
    if (url.has_port() || url.has_userinfo()) return std::nullopt;
    if (url.encoded_path() != ticket_endpoint_path) return std::nullopt;
    if (!url.has_query()) return std::nullopt;
    const auto params = url.params();
    // A second parameter is refused, even a repeated t.
    if (params.size() != 1) return std::nullopt;
    const auto pair = *params.begin();
    if (pair.key != "t" || !pair.has_value) return std::nullopt;
    // params() decodes percent escapes, so the length counts decoded characters: "%41" counts as
    // one.
    if (pair.value.size() < min_ticket_bytes || pair.value.size() > max_ticket_bytes) return std::nullopt;
    return url;
}

base::Task<base::Result<bool>> open_ucp(context::AppContext& app, base::Region region, bridge::UcpPage page) {
    const UcpPaths paths = ucp_paths(page);
    std::optional<std::string> ticket = co_await request_ticket(app, region, std::string(paths.next));

    std::string address;
    if (ticket) {
        address = std::move(*ticket);
    } else {
        auto plain = http::check_fetch_url(api::region_base_url(region) + std::string(paths.plain));
        if (!plain) co_return std::move(plain).error();
        address = plain->text();
    }
    // Moving the string out leaves the optional engaged, so this still tells whether a ticket was
    // used.
    const bool signed_in = ticket.has_value();
    auto opened = app.platform().opener.open_uri(address);
    // The ticket opens one browser session; it is not kept here.
    base::wipe_string(address);
    // The address has been wiped by now on both outcomes, so this test must stay below the wipe.
    if (!opened) co_return base::Error::local(texts::browser_failed, opened.error().detail);
    co_return signed_in;
}

}  // namespace korvi::account
