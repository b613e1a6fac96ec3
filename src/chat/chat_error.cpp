#include "chat/chat_error.hpp"

#include <algorithm>

#include "api/backend_request.hpp"
#include "base/field_checks.hpp"
#include "base/utf8.hpp"
#include "chat/chat_texts.hpp"

namespace korvi::chat {

namespace {

constexpr std::size_t message_chars = 300;
constexpr std::size_t field_message_chars = 200;
constexpr std::size_t field_name_bytes = 64;

base::ErrorKind kind_of_status(std::uint16_t status) {
    if (status == 401) return base::ErrorKind::session_expired;
    if (status == 403) return base::ErrorKind::forbidden;
    if (status == 404) return base::ErrorKind::not_found;
    if (status == 429) return base::ErrorKind::rate_limited;
    if (status >= 400 && status <= 499) return base::ErrorKind::invalid;
    return base::ErrorKind::server;
}

bool is_code(std::string_view s) {
    return s.size() >= 2 && s.size() <= 40 &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
}

bool is_field_name(std::string_view s) {
    return s.size() <= field_name_bytes && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_';
           });
}

// The body parsed, or none when it is not one whole JSON value or nests too deep to be handled safely.
std::optional<base::Json> parse_body(std::string_view body) {
    if (api::nests_deeper_than(body, api::max_answer_depth)) return std::nullopt;
    base::Json value = base::Json::parse(body, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

void read_details(const base::Json& details, ChatError& e) {
    if (auto it = details.find("code"); it != details.end() && it->is_string()) {
        const auto& code = it->get_ref<const std::string&>();
        if (is_code(code)) e.code = code;
    }
    if (auto it = details.find("message"); it != details.end() && it->is_string()) {
        const std::string_view text = base::first_chars(it->get_ref<const std::string&>(), message_chars);
        if (!base::is_blank(text)) e.message = std::string(text);
    }
    if (auto it = details.find("retry_after_ms"); it != details.end()) {
        if (it->is_number_unsigned()) e.retry_after_ms = it->get<std::uint64_t>();
        else if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
            e.retry_after_ms = static_cast<std::uint64_t>(it->get<std::int64_t>());
    }
    if (auto it = details.find("fields"); it != details.end() && it->is_object()) {
        for (auto f = it->begin(); f != it->end(); ++f) {
            if (!is_field_name(f.key())) continue;
            if (auto entry = field_error_entry(f.key(), *f)) e.fields.insert(std::move(*entry));
        }
    }
}

}  // namespace

ChatError ChatError::from(const base::Error& e) {
    ChatError c = make(e.kind, e.message);
    if (e.status != 0) c.status = e.status;
    return c;
}

nlohmann::ordered_json chat_error_json(const ChatError& e) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    if (e.code) j["code"] = *e.code;
    if (!e.fields.empty()) {
        nlohmann::ordered_json fields = nlohmann::ordered_json::object();
        for (const auto& [name, message] : e.fields) fields[name] = message;
        j["fields"] = std::move(fields);
    }
    j["kind"] = std::string(base::error_kind_name(e.kind));
    j["message"] = e.message;
    if (e.retry_after_ms) j["retryAfterMs"] = *e.retry_after_ms;
    if (e.status) j["status"] = *e.status;
    return j;
}

std::optional<std::pair<std::string, std::string>> field_error_entry(std::string_view name, const base::Json& value) {
    if (!value.is_string()) return std::nullopt;
    return std::pair{std::string(name),
                     std::string(base::first_chars(value.get_ref<const std::string&>(), field_message_chars))};
}

ChatResult<base::Json> parse_answer(std::uint16_t status, std::string_view body,
                                    std::optional<std::uint64_t> retry_after_hint) {
    if (status >= 200 && status <= 299) {
        if (status == 204 || body.empty()) return base::Json(nullptr);
        auto value = parse_body(body);
        if (!value) return ChatError::make(base::ErrorKind::server, texts::unreadable_answer);
        return std::move(*value);
    }

    ChatError e;
    e.kind = kind_of_status(status);
    e.status = status;
    e.retry_after_ms = retry_after_hint;
    if (auto parsed = parse_body(body); parsed && parsed->is_object()) {
        if (auto it = parsed->find("error"); it != parsed->end() && it->is_object()) read_details(*it, e);
    }
    if (e.retry_after_ms) e.retry_after_ms = std::min(*e.retry_after_ms, max_retry_after_ms);
    if (e.message.empty()) {
        if (e.kind == base::ErrorKind::not_found) e.message = std::string(texts::not_found);
        else if (e.kind == base::ErrorKind::rate_limited) e.message = std::string(texts::too_many_requests);
        else e.message = std::string(texts::server_answered) + std::to_string(status);
    }
    return e;
}

bridge::Outcome value_or_chat_error_response(ChatResult<base::Json> result) {
    if (result) return bridge::Outcome::success(*result);
    return bridge::Outcome::failure_json(chat_error_json(result.error()));
}

}  // namespace korvi::chat
