#pragma once
// Play: the checks before a launch (a session, the server's required mods, no waiting launcher update),
// then FiveM started into the region's server through its fivem:// link or by running FiveM.exe with
// "+connect" and the address; afterwards the presence thread hears of it, the last launch is recorded
// and the main window steps aside. Also where FiveM is ("fivem_info", its crash folder) and the MTA:SA
// server's link ("open_mta").

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/region.hpp"
#include "base/result.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::launch {

inline constexpr unsigned short mta_port = 22003;

/// The game server of `region` as "host:port" (ports 30120, 30140, 30150).
std::string server_address(base::Region region);

/// "mtasa://" and the MTA:SA server's host with port 22003.
std::string mta_link();

/// Whether the desktop has a handler for fivem: links.
bool fivem_protocol_registered(context::AppContext& app);

/// FiveM's crash folder beside the FiveM.exe of the current "fivemPath": none when FiveM is not found
/// or the folder does not exist. Reads the disk.
std::optional<std::filesystem::path> fivem_crash_dir(context::AppContext& app);

/// The answer of "fivem_info": {"supported", "installed", "exePath", "protocolRegistered"}.
nlohmann::ordered_json fivem_info(context::AppContext& app);

/// The body of "launch_game", also the tray's Play. Reads and verifies the catalogue files, so it
/// runs on the serial worker; its window operation is posted to the main thread.
base::Status launch_game(context::AppContext& app, base::Region region);

/// The body of "open_mta".
base::Status open_mta(context::AppContext& app);

/// Registers "launch_game", "fivem_info" and "open_mta" and installs the tray's launch routine.
void register_launch_commands(context::AppContext& app);

}  // namespace korvi::launch
