/*
 * Turns JSON space lists into a map from staff space id to channel ids, then asks that map, the
 * focused channel and the gateway record about one channel or status. The first test works on
 * local values only. The second changes state shared by the whole process, where the alert context
 * and the gateway record each have their own lock. It clears that state again at its end, so later
 * tests in the same binary do not inherit it.
 */
#include <gtest/gtest.h>

#include "chat/chat_alert_context.hpp"
#include "chat/gateway_shared.hpp"

namespace korvi::chat {
namespace {

using nlohmann::json;

TEST(StaffSpaces, WhatCountsAsAStaffSpace) {
    EXPECT_FALSE(parse_staff_space(json{{"kind", "staff"}, {"id", 12}}));  // a number, not a text
    EXPECT_FALSE(parse_staff_space(json{{"kind", "Staff"}, {"id", "12"}}));
    EXPECT_FALSE(parse_staff_space(json{{"kind", "staff"}, {"id", "x12"}}));
    EXPECT_FALSE(parse_staff_space(json::array()));

    auto bare = parse_staff_space(json{{"kind", "staff"}, {"id", "12"}});
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->first, "12");
    EXPECT_TRUE(bare->second.empty());

    // Bad channel entries are skipped without refusing the space: the number 2, the bare "3" and
    // the object without an id go, and the repeated "1" collapses in the set.
    auto space = parse_staff_space(json::parse(
        R"({"kind":"staff","id":"7","channels":[{"id":"1"},{"id":2},"3",{"name":"x"},{"id":"4"},{"id":"1"}]})"));
    ASSERT_TRUE(space);
    EXPECT_EQ(space->second, (std::set<std::string>{"1", "4"}));

    StaffSpaces spaces;
    collect_staff_spaces(json::parse(R"([{"kind":"staff","id":"7","channels":[{"id":"1"}]},
                                         {"kind":"public","id":"8","channels":[{"id":"2"}]},
                                         {"kind":"staff","id":"7","channels":[{"id":"3"}]}])"),
                         spaces);
    ASSERT_EQ(spaces.size(), 1u);
    EXPECT_EQ(spaces["7"], std::set<std::string>{"3"});  // the later one wins
    ASSERT_TRUE(find_staff_space(spaces, "7"));
    remove_staff_space(spaces, "7");
    EXPECT_FALSE(find_staff_space(spaces, "7"));
}

TEST(ChatAlertContext, StaffChannelsStatusAndFocus) {
    forget_gateway_record();
    {
        auto& c = chat_alert_context();
        std::lock_guard lock(c.lock);
        c.staff_spaces.clear();
        insert_staff_space(c.staff_spaces, "7", {"100", "101"});
    }
    EXPECT_TRUE(channel_in_staff_space("101"));
    EXPECT_FALSE(channel_in_staff_space("102"));

    set_focused_channel("100");
    EXPECT_FALSE(chat_status_is_dnd());  // no gateway yet
    // The pair is do-not-disturb first, then whether the given channel is the focused one; no
    // channel never counts as focused.
    EXPECT_EQ(chat_status_and_focus(std::string("100")), std::make_pair(false, true));
    EXPECT_EQ(chat_status_and_focus(std::nullopt), std::make_pair(false, false));
    EXPECT_EQ(chat_status_and_focus(std::string("101")), std::make_pair(false, false));

    auto record = std::make_shared<GatewayShared>(nullptr, "dnd");
    ASSERT_TRUE(install_gateway_record(record));
    EXPECT_TRUE(chat_status_is_dnd());
    {
        std::lock_guard lock(record->lock);
        // The installed record is changed in place, and the status compares by exact case, so
        // "DND" does not count.
        record->status = "DND";
    }
    EXPECT_FALSE(chat_status_is_dnd());
    forget_gateway_record();
    set_focused_channel(std::nullopt);
    std::lock_guard lock(chat_alert_context().lock);
    chat_alert_context().staff_spaces.clear();
}

}  // namespace
}  // namespace korvi::chat
