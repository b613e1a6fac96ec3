#pragma once
// The commands of the sign-in approvals: "approval_list", "approval_decide", "approval_hello_status"
// and "approval_hello_set".

#include <nlohmann/json.hpp>

namespace korvi::context {
class AppContext;
}

namespace korvi::approvals {

/// "approval_list": the JSON form of every open request whose deadline + 3 s is still ahead, in list
/// order. Never fails. Any thread.
nlohmann::ordered_json approval_list();

/// Registers the four commands with the dispatcher and hands the notification stream its approvals.
void register_approvals_commands(context::AppContext& app);

}  // namespace korvi::approvals
