#pragma once
// The failure record of every chat operation, richer than the command error: the chat service's
// machine-readable code, a retry hint and per-field messages travel with it to the interface. Also the
// reader of every chat service answer and the adapter that turns a chat command's result into its answer.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/error.hpp"
#include "base/json_strict.hpp"
#include "bridge/answer.hpp"

namespace korvi::chat {

/// The largest retry hint kept, in milliseconds (one day).
inline constexpr std::uint64_t max_retry_after_ms = 86'400'000;

struct ChatError {
    base::ErrorKind kind = base::ErrorKind::invalid;
    std::string message;
    std::optional<std::uint16_t> status;         // absent for errors raised in the launcher
    std::optional<std::string> code;             // 2 to 40 of [a-z_]
    std::optional<std::uint64_t> retry_after_ms; // at most max_retry_after_ms
    std::map<std::string, std::string> fields;   // empty: absent

    /// An error with only a kind and a message.
    static ChatError make(base::ErrorKind kind, std::string_view message) {
        ChatError e;
        e.kind = kind;
        e.message = std::string(message);
        return e;
    }
    static ChatError invalid(std::string_view message) { return make(base::ErrorKind::invalid, message); }
    /// The command error's message, kind and status (none when 0); no code, hint or fields.
    static ChatError from(const base::Error& e);

    bool operator==(const ChatError&) const = default;
};

/// A value or a ChatError.
template <class T>
class [[nodiscard]] ChatResult {
public:
    ChatResult() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}
    ChatResult(T v) : v_(std::in_place_index<0>, std::move(v)) {}
    ChatResult(ChatError e) : v_(std::in_place_index<1>, std::move(e)) {}

    bool has_value() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return has_value(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const ChatError& error() const& { return std::get<1>(v_); }
    ChatError&& error() && { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, ChatError> v_;
};

/// The interface's JSON form, keys in ascending order: "code" (when present), "fields" (when not empty),
/// "kind", "message", "retryAfterMs" (when present), "status" (when present).
nlohmann::ordered_json chat_error_json(const ChatError& e);

/// (name, the first 200 characters of the value) when `value` is a text; none otherwise.
std::optional<std::pair<std::string, std::string>> field_error_entry(std::string_view name, const base::Json& value);

/// Reads an answer of the chat service. 2xx: JSON null for 204 or an empty body, else the parsed body
/// whatever its shape; a body that does not parse (or nests deeper than the answer reader allows) is a
/// server error "The chat server sent an unreadable answer" without a status. Any other status is an
/// error carrying it: kind by status (401 session_expired, 403 forbidden, 404 not_found, 429
/// rate_limited, other 4xx invalid, anything else server), with the details of the body's "error"
/// object (code, message cut to 300 characters, "retry_after_ms" replacing `retry_after_hint`, fields),
/// the hint capped at one day, and a default message when the service gave none. Never fails otherwise.
ChatResult<base::Json> parse_answer(std::uint16_t status, std::string_view body,
                                    std::optional<std::uint64_t> retry_after_hint);

/// The answer of a chat command: the value, or the error's JSON form as the command's failure.
bridge::Outcome value_or_chat_error_response(ChatResult<base::Json> result);

}  // namespace korvi::chat
