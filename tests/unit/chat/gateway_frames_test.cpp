/*
 * Feeds literal JSON texts to the gateway frame reader and compares what comes out with a short
 * expected string, then checks the writer's exact output text. Parsed messages pass through one
 * helper that flattens the variant into text, so a whole table can be compared in a single loop. A
 * second helper builds frames of an exact byte count to probe both size limits from each side. The
 * sequence reader is tested separately, because it must still find a number in dispatches that the
 * parser refuses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>

#include "chat/gateway_frames.hpp"

namespace korvi::chat {
namespace {

// A short name for what parse_frame made of a text: the reason of a refusal, or the kind of message.
std::string outcome(const GatewayMessage& m) {
    if (const auto* e = std::get_if<GatewayProtocolError>(&m)) return std::string(e->reason);
    if (const auto* d = std::get_if<GatewayDispatch>(&m)) {
        // A missing sequence prints as "no-s" instead of 0, so an absent or unusable "s" can be
        // told apart from a real number in the expected strings.
        return "dispatch " + std::string(d->name) + (d->seq ? " s=" + std::to_string(*d->seq) : " no-s");
    }
    if (const auto* h = std::get_if<GatewayHello>(&m)) {
        return "hello " + std::to_string(h->heartbeat_interval_ms) + " " + std::to_string(h->resume_window_ms);
    }
    if (std::holds_alternative<GatewayHeartbeatAck>(m)) return "ack";
    if (std::holds_alternative<GatewayReconnect>(m)) return "reconnect";
    // Reached when none of the alternatives above matched, so a kind newly added to the variant
    // would also print as "invalid_session" until it gets its own branch.
    return "invalid_session";
}

// A dispatch frame padded with a filler member to exactly `size` bytes.
std::string padded(std::string_view head, std::size_t size) {
    std::string frame = std::string(head) + R"(,"pad":")";
    const std::size_t tail = 2;  // "}
    // The subtraction is unsigned, so size must be at least the text so far plus the two closing
    // bytes. For the head {"op":0,"d":{} that is 14 + 8 + 2 = 24; a smaller size would wrap to a
    // huge count.
    frame.append(size - frame.size() - tail, 'x');
    frame += "\"}";
    return frame;
}

// Where a text has several faults, the expected reason shows which check runs first. An oversized
// dispatch with an unknown name gives not_allowed and one without a name gives no_name, so the
// name is judged before the 128 KiB limit. READY is exempt from that limit and is held to the 1
// MiB one.
TEST(GatewayFrames, EachTextGivesItsMessageOrTheFirstFailingReason) {
    struct Case {
        const char* what;
        std::string text;
        const char* expect;
    };
    // A HELLO integer outside its range is clamped (1000 becomes 5000, 90000 becomes 60000),
    // whereas a fraction or a string falls back to the default of 20000. A resume window of 0 is
    // kept as 0 and not replaced by the default.
    const Case cases[] = {
        {"ready without d", R"({"op":0,"t":"READY"})", "bad_payload"},
        {"ready with array d", R"({"op":0,"t":"READY","d":[]})", "bad_payload"},
        {"ready", R"({"op":0,"t":"READY","d":{}})", "dispatch READY no-s"},
        {"sequence kept", R"({"op":0,"t":"MESSAGE_CREATE","s":7,"d":{}})", "dispatch MESSAGE_CREATE s=7"},
        {"names are case-sensitive", R"({"op":0,"t":"ready","d":{}})", "not_allowed"},
        {"negative s", R"({"op":0,"t":"USER_UPDATE","s":-1,"d":{}})", "dispatch USER_UPDATE no-s"},
        {"string s", R"({"op":0,"t":"USER_UPDATE","s":"5","d":{}})", "dispatch USER_UPDATE no-s"},
        {"no t", R"({"op":0,"d":{}})", "no_name"},
        {"numeric t", R"({"op":0,"t":5,"d":{}})", "no_name"},
        {"heartbeat from server", R"({"op":1})", "unexpected_op"},
        {"op 12", R"({"op":12})", "unexpected_op"},
        {"string op", R"({"op":"10"})", "no_op"},
        {"float op", R"({"op":10.0})", "no_op"},
        {"negative op", R"({"op":-1})", "no_op"},
        {"no op", R"({"d":{}})", "no_op"},
        {"array", "[]", "not_an_object"},
        {"string", R"("x")", "not_an_object"},
        {"broken", R"({"op":)", "not_an_object"},
        {"nested past the reader's depth", R"({"op":0,"t":"READY","d":{"a":)" + std::string(300, '[') +
                                               std::string(300, ']') + "}}",
         "not_an_object"},
        {"ack", R"({"op":11})", "ack"},
        {"reconnect", R"({"op":7,"d":null})", "reconnect"},
        {"invalid session ignores d", R"({"op":9,"d":true})", "invalid_session"},
        {"hello defaults", R"({"op":10})", "hello 20000 120000"},
        {"hello low interval", R"({"op":10,"d":{"heartbeat_interval":1000}})", "hello 5000 120000"},
        {"hello high interval", R"({"op":10,"d":{"heartbeat_interval":90000}})", "hello 60000 120000"},
        {"hello fractional", R"({"op":10,"d":{"heartbeat_interval":45000.5}})", "hello 20000 120000"},
        {"hello string", R"({"op":10,"d":{"heartbeat_interval":"45000"}})", "hello 20000 120000"},
        {"hello no window", R"({"op":10,"d":{"resume_window":0}})", "hello 20000 0"},
        {"hello long window", R"({"op":10,"d":{"resume_window":900000}})", "hello 20000 600000"},
        {"ready of 1 MiB", padded(R"({"op":0,"t":"READY","d":{})", max_frame_bytes), "dispatch READY no-s"},
        {"anything over 1 MiB", padded(R"({"op":0,"t":"READY","d":{})", max_frame_bytes + 1), "too_large"},
        {"dispatch at 128 KiB", padded(R"({"op":0,"t":"MESSAGE_CREATE","d":{})", max_dispatch_bytes),
         "dispatch MESSAGE_CREATE no-s"},
        {"dispatch over 128 KiB", padded(R"({"op":0,"t":"MESSAGE_CREATE","d":{})", max_dispatch_bytes + 1),
         "too_large"},
        {"unknown name first", padded(R"({"op":0,"t":"NOPE","d":{})", max_dispatch_bytes + 1), "not_allowed"},
        {"missing name first", padded(R"({"op":0,"d":{})", max_dispatch_bytes + 1), "no_name"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(parse_frame(c.text)), c.expect) << c.what;
}

TEST(GatewayFrames, DispatchKeepsTheTablesNameAndThePayload) {
    const auto m = parse_frame(R"({"op":0,"t":"MESSAGE_CREATE","s":3,"d":{"id":"1"},"x":1})");
    const auto& d = std::get<GatewayDispatch>(m);
    EXPECT_EQ(d.data, base::Json({{"id", "1"}}));
    EXPECT_TRUE(std::find(allowed_events().begin(), allowed_events().end(), d.name) != allowed_events().end());
    // Compares addresses, not characters: the name must view the table's own storage, so it stays
    // valid independently of the received text.
    EXPECT_EQ(d.name.data(), std::find(allowed_events().begin(), allowed_events().end(), "MESSAGE_CREATE")->data());
    // Pins the table's size, so adding or removing an allowed event means changing this number
    // too.
    EXPECT_EQ(allowed_events().size(), 45u);
}

TEST(GatewayFrames, SequenceOfRefusedDispatchesIsStillRead) {
    EXPECT_EQ(dispatch_sequence(R"({"op":0,"t":"UNKNOWN","s":42,"d":{}})"), 42u);
    EXPECT_EQ(dispatch_sequence(R"({"op":0,"s":9})"), 9u);
    // A sequence belongs to op 0 alone; the same "s" under op 10 is ignored.
    EXPECT_EQ(dispatch_sequence(R"({"op":10,"s":42})"), std::nullopt);
    EXPECT_EQ(dispatch_sequence(R"({"op":0,"s":-4})"), std::nullopt);
    EXPECT_EQ(dispatch_sequence("nope"), std::nullopt);
}

TEST(GatewayFrames, EncodedFramesAreCompactWithAscendingKeys) {
    EXPECT_EQ(encode_frame(3, {{"status", "online"}}), R"({"d":{"status":"online"},"op":3})");
    EXPECT_EQ(encode_frame(1, {{"s", nullptr}}), R"({"d":{"s":null},"op":1})");
    // Keys go in as z, a and y, b but come out sorted at both levels, which lets the other tests
    // compare whole frames as text.
    EXPECT_EQ(encode_frame(5, {{"z", 1}, {"a", {{"y", 1}, {"b", 2}}}}), R"({"d":{"a":{"b":2,"y":1},"z":1},"op":5})");
}

}  // namespace
}  // namespace korvi::chat
