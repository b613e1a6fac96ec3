// The co-op relay's pure parts: the hello's byte form, the limits on setups, tickets and frames, the
// command channel's senders, and the arcade window's mode script.

#include <gtest/gtest.h>

#include <string>

#include "gravlox/gravlox_window.hpp"
#include "gravlox_net/coop_relay.hpp"

namespace {

using korvi::base::Json;
using namespace korvi::gravlox_net;

TEST(CoopRelay, HelloIsCompactWithKeysAscendingAtEveryDepth) {
    const auto setup = Json::parse(R"({"b":1,"a":2,"n":{"z":[{"y":1,"x":2}],"c":null}})");
    // The setup is nested whole inside the hello, and sorting reaches objects within arrays too: x
    // comes before y inside z.
    EXPECT_EQ(coop_hello(setup, "tk"),
              std::optional<std::string>(R"({"setup":{"a":2,"b":1,"n":{"c":null,"z":[{"x":2,"y":1}]}},"t":"hello","ticket":"tk","v":1})"));
    EXPECT_EQ(coop_hello(Json::object(), ""), std::optional<std::string>(R"({"setup":{},"t":"hello","ticket":"","v":1})"));
    // Text that cannot be written as UTF-8 makes the setup unusable.
    EXPECT_EQ(coop_hello(Json{{"a", std::string("\xff")}}, "tk"), std::nullopt);
}

TEST(CoopRelay, SetupTicketAndFrameLimits) {
    // The compact form {"p":""} takes 8 bytes, so sized(4096) holds 4,088 letters and is written
    // as exactly 4,096 bytes.
    const auto sized = [](std::size_t bytes) { return Json{{"p", std::string(bytes - 8, 'x')}}; };
    EXPECT_TRUE(checked_setup(sized(4096)));
    EXPECT_FALSE(checked_setup(sized(4097)));
    for (const auto& refused : {Json::array(), Json("x"), Json(nullptr), Json(3)}) EXPECT_FALSE(checked_setup(refused)) << refused;

    // A ticket may be empty and may have up to 1,024 bytes; one that is longer, absent or not text
    // gives no ticket.
    EXPECT_EQ(ticket_of(Json{{"ticket", std::string(1024, 't')}}), std::optional<std::string>(std::string(1024, 't')));
    EXPECT_EQ(ticket_of(Json{{"ticket", ""}}), std::optional<std::string>(""));
    for (const auto& refused : {Json{{"ticket", std::string(1025, 't')}}, Json{{"ticket", 5}}, Json::object(), Json::array({"t"})})
        EXPECT_FALSE(ticket_of(refused)) << refused;

    // The opening is 14 bytes and the closing quote and brace are 2, so 16,368 letters fill the
    // frame to 16,384 bytes.
    const std::string head = R"({"t":"x","p":")";
    const std::string largest = head + std::string(16384 - head.size() - 2, 'a') + "\"}";
    EXPECT_TRUE(is_coop_frame(largest));
    // A trailing space is legal JSON, so the size alone, now 16,385 bytes, causes the refusal.
    EXPECT_FALSE(is_coop_frame(largest + " "));
    EXPECT_TRUE(is_coop_frame(R"({ "t" : "ping", "at" : 1 })"));
    // A frame must be an object whose "t" is text, and "hello" is refused even though it is well
    // formed.
    for (const char* refused : {R"({"t":"hello"})", R"({"t":1})", "[1]", "{}", "nope", R"({"t":null})", ""})
        EXPECT_FALSE(is_coop_frame(refused)) << refused;
}

TEST(CoopRelay, ChannelHoldsFiveHundredTwelveAndClosesWhenTheLastSenderGoes) {
    auto channel = std::make_shared<CoopChannel>();
    auto sender = std::make_shared<CoopSender>(channel);
    // This queues "0" to "511" and fills the channel; the next try_send returns false instead of
    // waiting for room.
    for (int i = 0; i < 512; ++i) ASSERT_TRUE(sender->try_send({CoopCommand::Kind::text, std::to_string(i)}));
    EXPECT_FALSE(sender->try_send({CoopCommand::Kind::text, "513"}));
    // Copying the pointer adds an owner, not a second CoopSender. The channel therefore stays open
    // after the first reset and closes when the second destroys the sender.
    auto second = sender;  // a send's short-lived handle
    sender.reset();
    EXPECT_FALSE(channel->drained_and_closed());
    second.reset();
    // Queued commands first, then the end.
    EXPECT_FALSE(channel->drained_and_closed());
    EXPECT_EQ(channel->try_receive()->text, "0");
    while (channel->try_receive()) {
    }
    EXPECT_TRUE(channel->drained_and_closed());

    auto other = std::make_shared<CoopChannel>();
    CoopSender live(other);
    // Once the receiver is done, sending fails even though the queue is empty and has room.
    other->receiver_done();
    EXPECT_FALSE(live.try_send({CoopCommand::Kind::text, "late"}));
}

TEST(CoopRelay, SendWithoutConnectionAndCloseNeverFail) {
    close_coop();
    // The frame is checked before the connection: a valid ping gets as far as the missing
    // connection, while a hello is refused for its content.
    EXPECT_EQ(gravlox_net_send(R"({"t":"ping"})").error().message, "Not connected to co-op");
    EXPECT_EQ(gravlox_net_send(R"({"t":"hello"})").error().message, "not a co-op message");
    close_coop();
}

TEST(GravloxWindow, ModeScriptOnlyForShortLowerCaseModes) {
    using korvi::gravlox::mode_script;
    // The mode is pasted between quotes in a script, so one containing a quote would end the
    // string early. Up to 16 lower-case letters pass; 17 letters, a capital, a hyphen or a quote
    // give an empty script.
    EXPECT_EQ(mode_script("classic"), "window.__GRAVLOX_MODE__ = \"classic\";");
    EXPECT_EQ(mode_script(std::string(16, 'q')), "window.__GRAVLOX_MODE__ = \"" + std::string(16, 'q') + "\";");
    for (const std::optional<std::string>& none :
         {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>(std::string(17, 'q')),
          std::optional<std::string>("Classic"), std::optional<std::string>("hard-core"), std::optional<std::string>("\";alert(1);\"")})
        EXPECT_EQ(mode_script(none), "") << none.value_or("<none>");
    const auto spec = korvi::gravlox::gravlox_window_spec("hardcore");
    EXPECT_EQ(spec.label, "gravlox");
    EXPECT_EQ(spec.title, "Gravlox");
    EXPECT_EQ(std::make_pair(spec.width, spec.height), std::make_pair(1600, 900));
    EXPECT_EQ(std::make_pair(spec.min_width, spec.min_height), std::make_pair(1024, 600));
    EXPECT_TRUE(spec.decorations);
    EXPECT_EQ(spec.init_scripts, std::vector<std::string>{"window.__GRAVLOX_MODE__ = \"hardcore\";"});
}

}  // namespace
