/*
 * Validates a frame from the interface completely before it touches any shared state, so the
 * sending code can read required fields without testing them again. Presence frames only update
 * the stored inputs and leave sending to refresh_presence. The other kinds ask their limiters
 * under the shared lock and are queued after it is released. A failed check is the only outcome
 * the caller hears about; throttling and disconnection answer like success.
 */
#include "chat/gateway_send.hpp"

#include <cmath>
#include <initializer_list>
#include <set>
#include <string>

#include "base/text_helpers.hpp"
#include "chat/gateway_frames.hpp"
#include "chat/gateway_presence.hpp"

namespace korvi::chat {
namespace {

using base::Json;
using Check = std::optional<std::string_view>;

// Reports extra keys only. A missing key passes here and has to be caught by the check of that
// field.
Check check_allowed_keys(const Json& object, std::initializer_list<std::string_view> keys) {
    for (const auto& [key, value] : object.items()) {
        bool listed = false;
        for (auto k : keys) listed = listed || k == key;
        if (!listed) return texts::unknown_message_field;
    }
    return std::nullopt;
}

// Returns nullptr for an absent key, but a valid pointer for a key holding JSON null, so optional
// fields need both tests. The pointer refers into the object and must not outlive it.
const Json* member(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool is_snowflake_text(const Json* v) {
    return v != nullptr && v->is_string() && base::parse_snowflake(v->get_ref<const std::string&>()).has_value();
}

std::optional<std::uint64_t> non_negative_integer(const Json* v) {
    if (v == nullptr) return std::nullopt;
    // The unsigned form is tried first so that values above the signed 64-bit maximum survive. A
    // number stored as floating point, such as 5.0, is refused.
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
    return std::nullopt;
}

// Accepts exactly 22 characters from ASCII letters, digits, underscore and hyphen. The spelled-out
// ranges keep the test independent of the locale.
bool is_join_id(std::string_view text) {
    if (text.size() != 22) return false;
    for (char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-';
        if (!ok) return false;
    }
    return true;
}

// The field is required, and a missing one gets the same sentence as a value out of range. The
// limit is inclusive: with a maximum of 100, 100 passes and 100.5 fails.
Check check_number_max(const Json& object, const char* key, double max) {
    const Json* v = member(object, key);
    if (v == nullptr || !v->is_number()) return texts::number_out_of_range;
    const double n = v->get<double>();
    // NaN would slip through both comparisons, because each is false for it; isfinite stops it.
    if (!std::isfinite(n) || n < 0 || n > max) return texts::number_out_of_range;  // -0 is not below 0
    return std::nullopt;
}

Check check_presence(const Json& d) {
    if (auto e = check_allowed_keys(d, {"status", "activity"})) return e;
    const Json* status = member(d, "status");
    if (status == nullptr || !status->is_string() || !is_presence_status(status->get_ref<const std::string&>())) {
        return texts::unknown_status;
    }
    // The status is required but the activity is not: an absent member arrives as nullptr, which
    // check_activity accepts.
    return check_activity(member(d, "activity"));
}

Check check_typing(const Json& d) {
    if (auto e = check_allowed_keys(d, {"channel_id"})) return e;
    if (!is_snowflake_text(member(d, "channel_id"))) return texts::bad_channel;
    return std::nullopt;
}

Check check_subscribe(const Json& d) {
    if (auto e = check_allowed_keys(d, {"channel_ids", "member_list"})) return e;
    const Json* ids = member(d, "channel_ids");
    if (ids == nullptr || !ids->is_array()) return texts::channel_list_missing;
    // An empty list passes, so a subscription may name no channel at all.
    if (ids->size() > 3) return texts::up_to_three_channels;
    std::set<std::string> seen;
    for (const auto& id : *ids) {
        // insert reports false for a text already in the set, so a repeated channel is refused
        // with the same sentence as a fourth one.
        if (!is_snowflake_text(&id) || !seen.insert(id.get<std::string>()).second) return texts::up_to_three_channels;
    }
    const Json* list = member(d, "member_list");
    if (list == nullptr || list->is_null()) return std::nullopt;
    if (!list->is_object()) return texts::member_list_not_object;
    if (auto e = check_allowed_keys(*list, {"space_id", "range"})) return e;
    if (!is_snowflake_text(member(*list, "space_id"))) return texts::bad_space;
    const Json* range = member(*list, "range");
    if (range == nullptr || !range->is_array()) return texts::member_range_missing;
    if (range->size() != 2) return texts::member_range_two_numbers;
    const auto a = non_negative_integer(&(*range)[0]);
    const auto b = non_negative_integer(&(*range)[1]);
    if (!a || !b) return texts::member_range_two_numbers;
    // The order test comes before the subtraction because unsigned values would wrap if the start
    // exceeded the end. The range [0, 199] passes, [0, 200] is too wide, and an end of 100001 is
    // refused wherever it starts.
    if (*b > 100'000 || *a > *b || *b - *a >= 200) return texts::member_range_too_wide;
    return std::nullopt;
}

// Every listed field is required, including all three byte counts; a missing number fails its
// range check.
Check check_voice_heartbeat(const Json& d) {
    if (auto e = check_allowed_keys(
            d, {"join_id", "grade", "rtt_ms", "loss_pct", "jitter_ms", "out_kbps", "in_kbps", "bytes_in"})) {
        return e;
    }
    const Json* join = member(d, "join_id");
    if (join == nullptr || !join->is_string() || !is_join_id(join->get_ref<const std::string&>())) return texts::bad_join;
    const Json* grade = member(d, "grade");
    if (grade == nullptr || !grade->is_string() || !(*grade == "good" || *grade == "fair" || *grade == "poor")) {
        return texts::bad_quality_grade;
    }
    if (auto e = check_number_max(d, "rtt_ms", 60'000)) return e;
    if (auto e = check_number_max(d, "loss_pct", 100)) return e;
    if (auto e = check_number_max(d, "jitter_ms", 60'000)) return e;
    if (auto e = check_number_max(d, "out_kbps", 1'000'000)) return e;
    if (auto e = check_number_max(d, "in_kbps", 1'000'000)) return e;
    const Json* bytes = member(d, "bytes_in");
    if (bytes == nullptr || !bytes->is_object()) return texts::byte_counts_missing;
    if (auto e = check_allowed_keys(*bytes, {"audio", "camera", "screen"})) return e;
    for (const char* key : {"audio", "camera", "screen"}) {
        const auto n = non_negative_integer(member(*bytes, key));
        if (!n || *n > 10'000'000'000'000ULL) return texts::byte_count_out_of_range;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string_view> check_gateway_send(std::uint8_t op, const Json& d) {
    // This filter leaves op 8 as the only value that can reach the default branch below.
    if (op != 3 && op != 4 && op != 5 && op != 8) return texts::op_not_sendable;
    // The checkers look up members by key, so anything but an object has to be turned away first.
    if (!d.is_object()) return texts::message_not_object;
    Check failure;
    switch (op) {
        case 3: failure = check_presence(d); break;
        case 4: failure = check_typing(d); break;
        case 5: failure = check_subscribe(d); break;
        default: failure = check_voice_heartbeat(d); break;
    }
    if (failure) return failure;
    // Measures the whole encoded frame, not just its payload. A frame of exactly 16384 bytes still
    // passes.
    if (encode_frame(op, d).size() > max_sent_frame_bytes) return texts::message_too_large;
    return std::nullopt;
}

std::optional<std::string_view> korvichat_send(GatewayShared* shared, std::uint8_t op, const Json& d, MonoTime now) {
    if (auto failure = check_gateway_send(op, d)) return failure;
    // Without a gateway record the frame is still checked, so a malformed one is reported either
    // way.
    if (shared == nullptr) return std::nullopt;
    if (op == 3) {
        {
            std::lock_guard guard(shared->lock);
            // Indexing a const JSON object with a missing key is undefined; check_presence has
            // already proved that the status exists and is a string.
            const auto& status = d["status"].get_ref<const std::string&>();
            shared->status = status;
            shared->status_chosen = true;
            if (shared->host) shared->host->save_chat_status(status);
            const Json* activity = member(d, "activity");
            if (activity == nullptr || activity->is_null()) {
                // A presence frame replaces the whole choice: leaving the activity out clears the
                // earlier one.
                shared->activity.reset();
            } else {
                shared->activity = *activity;
            }
        }
        refresh_presence(*shared, now);
        return std::nullopt;
    }
    bool send = false;
    {
        std::lock_guard guard(shared->lock);
        // Stored before the connection and the limiters are looked at, so a subscription that
        // cannot go out now is still sent after the next READY.
        if (op == 5) shared->subscription = d;
        if (shared->connected) {
            if (op == 5) {
                // The limiter of this kind is asked first. If it refuses, the evaluation stops and
                // the common limiter loses no allowance.
                send = shared->limit_subscribe.try_acquire(now) && shared->limit_all.try_acquire(now);
            } else if (op == 4) {
                const auto& channel = d["channel_id"].get_ref<const std::string&>();
                const auto last = shared->typing.find(channel);
                // A stored time later than now also counts as throttled, which keeps the
                // subtraction from going negative. After a TYPING at 10 s, one at 17 s is dropped
                // and one at 18 s may go.
                const bool throttled = last != shared->typing.end() &&
                                       (last->second > now || now - last->second < typing_spacing);
                if (!throttled) {
                    // Keeps the map from collecting old channels. Entries still inside the spacing
                    // stay, because erasing one would lift its throttle early. The iterator found
                    // above may be invalidated here and must not be used afterwards.
                    if (shared->typing.size() >= 64) std::erase_if(shared->typing, [&](const auto& entry) {
                            return entry.second <= now && now - entry.second >= typing_spacing;
                        });
                    shared->typing[channel] = now;
                    send = shared->limit_all.try_acquire(now);
                }
            } else {
                send = shared->limit_voice.try_acquire(now) && shared->limit_all.try_acquire(now);
            }
        }
    }
    // The result is ignored, so a full or closed channel drops the frame just as a limiter does.
    if (send) shared->outbound->try_send(OutboundCommand::frame(op, d));
    return std::nullopt;
}

}  // namespace korvi::chat
