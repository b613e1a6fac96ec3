#pragma once
// The log commands: "logs_list", "logs_preview" and "open_logs_folder" on the serial worker, and
// "logs_attach" as a task.

namespace korvi::context {
class AppContext;
}

namespace korvi::logs {

void register_logs_commands(context::AppContext& app);

}  // namespace korvi::logs
