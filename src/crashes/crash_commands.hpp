#pragma once
// The crash commands: "crashes_recent" (the newest reported crashes of the ledger), "crashes_send" (a
// report sent on the player's request) and "crashes_open_folder" (FiveM's crash folder in the file
// manager).

#include <string>

#include <nlohmann/json.hpp>

#include "base/async.hpp"
#include "base/result.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::crashes {

/// The 10 newest records that have a signature, newest first, each as the ledger writes it.
nlohmann::ordered_json recent_crashes(context::AppContext& app);

/// Sends the report of dump `guid` and marks its record sent. Refuses a guid that is no crash id
/// before touching the disk. Runs on: a runtime task.
base::Task<base::Result<bool>> send_crash(context::AppContext& app, std::string guid);

/// Registers the three commands.
void register_crash_commands(context::AppContext& app);

}  // namespace korvi::crashes
