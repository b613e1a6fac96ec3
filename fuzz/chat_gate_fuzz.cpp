// libFuzzer entry over the chat request gate, the chat body validators and the chat answer reader.
// Input: the first byte picks a route of the two tables, the second and third the HTTP status of an
// answer; the rest is split at line feeds into path parameters (separated by 0x1F), query pairs
// ("key=value", separated by "&") and a JSON body, and is also read whole as an answer body.
// Every call must answer without crashing; a prepared request must stay inside the chat API's paths
// with its query sorted and its body within the limit; every refusal must be a fixed, non-empty
// sentence; an answer's error must keep its caps and have a JSON form.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sensitive.hpp"
#include "base/utf8.hpp"
#include "chat/chat_error.hpp"
#include "chat/chat_gate.hpp"
#include "chat/chat_routes.hpp"

using namespace korvi;

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

std::vector<std::string> split(std::string_view text, char sep) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(sep, start);
        out.emplace_back(text.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return out;
}

void check_prepared(const chat::RouteSpec& route, const chat::PreparedRequest& p) {
    require(p.route == &route);
    require(p.path.starts_with("/v1/"));
    for (char c : p.path) require(static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F);
    require(p.path.find('?') == std::string::npos && p.path.find('#') == std::string::npos);
    require(p.path.find("/../") == std::string::npos && !p.path.ends_with("/..") && !p.path.ends_with("/."));
    for (std::size_t i = 1; i < p.query.size(); ++i) require(p.query[i - 1].first < p.query[i].first);
    require(p.body.has_value() == (route.validator != nullptr));
    if (p.body) require(p.body->size() <= std::min<std::uint64_t>(route.max_body, chat::max_gate_body_bytes));
    auto url = chat::route_url(p.path, p.query);
    if (url) require(url->text().starts_with("https://"));
}

void check_error(const chat::ChatError& e) {
    require(!e.message.empty());
    require(base::is_valid_utf8(e.message));
    if (e.code) require(e.code->size() >= 2 && e.code->size() <= 40);
    if (e.retry_after_ms) require(*e.retry_after_ms <= chat::max_retry_after_ms);
    for (const auto& [name, message] : e.fields) require(name.size() <= 64 && base::char_count(message) <= 200);
    (void)chat::chat_error_json(e).dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const auto pub = chat::chat_routes();
    const auto internal = chat::chat_internal_routes();
    const std::size_t pick = data[0] % (pub.size() + internal.size());
    const chat::RouteSpec& route = pick < pub.size() ? pub[pick] : internal[pick - pub.size()];
    const auto status = static_cast<std::uint16_t>(100 + (data[1] << 8 | data[2]) % 500);
    const std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);

    const auto parts = split(rest, '\n');
    const std::vector<std::string> params = parts.size() > 0 ? split(parts[0], '\x1f') : std::vector<std::string>{};
    std::optional<chat::ChatQuery> query;
    if (parts.size() > 1) {
        query.emplace();
        for (const std::string& pair : split(parts[1], '&')) {
            const std::size_t eq = pair.find('=');
            (*query)[pair.substr(0, eq)] = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
        }
    }
    base::Json body = nullptr;
    if (parts.size() > 2) {
        const std::size_t at = rest.find('\n', rest.find('\n') + 1);
        body = base::Json::parse(rest.substr(at + 1), nullptr, false);
        if (body.is_discarded()) body = nullptr;
    }

    auto prepared = chat::prepare_request(route, params, query, body);
    if (prepared) check_prepared(route, *prepared);
    else check_error(prepared.error());
    if (route.validator) {
        if (auto refused = route.validator(body)) require(!refused->empty());
    }

    auto answer = chat::parse_answer(status, rest, std::nullopt);
    if (answer) {
        base::strip_sensitive_fields(*answer);
        (void)answer->dump(-1, ' ', false, base::Json::error_handler_t::replace);
    } else {
        check_error(answer.error());
    }
    return 0;
}
