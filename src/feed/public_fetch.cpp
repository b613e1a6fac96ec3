/*
 * Fetches a public JSON document and parses it under a nesting limit. fetch_json runs the steps in
 * order: URL check, GET, status check, then read_json_document on the body; the first failure ends
 * the call.
 */
#include "feed/public_fetch.hpp"

#include <utility>

#include "api/backend_request.hpp"
#include "feed/feed_texts.hpp"

namespace korvi::feed {

std::optional<base::Json> read_json_document(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    bool too_deep = false;
    // Deeper values are dropped as they are read and the whole document refused, so that nothing later
    // (copying, writing) recurses without bound.
    auto callback = [&too_deep](int depth, base::Json::parse_event_t event, base::Json&) {
        // The outermost array or object is reported at depth 0, so 128 nested levels use depths 0
        // to 127 and pass, while a 129th arrives with depth 128 and is refused.
        if ((event == base::Json::parse_event_t::object_start || event == base::Json::parse_event_t::array_start) &&
            static_cast<std::size_t>(depth) >= max_document_depth) {
            too_deep = true;
            return false;
        }
        return !too_deep;
    };
    // The last argument turns exceptions off: a syntax error or trailing text yields a discarded
    // value, which the next line tests for. too_deep is tested separately because dropping an
    // inner value can still leave a valid outer one.
    base::Json value = base::Json::parse(bytes, callback, false);
    if (too_deep || value.is_discarded()) return std::nullopt;
    return value;
}

http::Request public_get(http::FetchUrl url) {
    http::Request request("GET", std::move(url));
    request.headers.push_back({"Accept", "application/json"});
    return request;
}

base::Task<base::Result<base::Json>> fetch_json(base::Runtime& runtime, std::string url) {
    auto checked = http::check_fetch_url(url);
    if (!checked) co_return std::move(checked).error();
    auto response = co_await http::http_client().send(runtime, public_get(std::move(*checked)));
    if (!response) co_return std::move(response).error();
    if (response->status < 200 || response->status > 299)
        co_return api::error_from_status(response->status, response->body);
    auto document = read_json_document(response->body);
    if (!document) co_return base::Error::server(texts::unreadable_answer);
    co_return std::move(*document);
}

}  // namespace korvi::feed
