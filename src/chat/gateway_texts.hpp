#pragma once
// Fixed sentences of the chat gateway's commands: what the interface's gateway frames and focused
// channel are refused with. The interface's translation table is keyed by these exact texts.

#include <string_view>

#include "chat/chat_texts.hpp"  // bad_channel

namespace korvi::chat::texts {

// Activities of a presence update.
inline constexpr std::string_view activity_not_object = "The activity is not an object";
inline constexpr std::string_view unknown_activity = "Unknown activity";
inline constexpr std::string_view unknown_message_field = "That message has a field the launcher does not send";

// Frames the interface asks the gateway to send.
inline constexpr std::string_view op_not_sendable = "That message cannot be sent from the launcher window";
inline constexpr std::string_view message_not_object = "The message must be an object";
inline constexpr std::string_view unknown_status = "Unknown status";
inline constexpr std::string_view channel_list_missing = "The channel list is missing";
inline constexpr std::string_view up_to_three_channels = "Up to three channels";
inline constexpr std::string_view member_list_not_object = "The member list request is not an object";
inline constexpr std::string_view bad_space = "Bad space";
inline constexpr std::string_view member_range_missing = "The member range is missing";
inline constexpr std::string_view member_range_two_numbers = "The member range is two numbers";
inline constexpr std::string_view member_range_too_wide = "The member range is too wide";
inline constexpr std::string_view bad_join = "Bad join";
inline constexpr std::string_view bad_quality_grade = "Bad quality grade";
inline constexpr std::string_view number_out_of_range = "A number is missing or out of range";
inline constexpr std::string_view byte_counts_missing = "The byte counts are missing";
inline constexpr std::string_view byte_count_out_of_range = "A byte count is missing or out of range";
inline constexpr std::string_view message_too_large = "That message is too large";

}  // namespace korvi::chat::texts
