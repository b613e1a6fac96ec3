#pragma once
// The random number of this installation, sent to the update endpoints (and the chat service) so that
// releases can reach installations in groups. Kept under "install_id" in "prefs.json".

#include <string>

namespace korvi::context {
class AppContext;
}

namespace korvi::device {

/// The stored install id when it is 32 hexadecimal characters; otherwise a new random (version 4) UUID
/// as 32 lower-case hexadecimal characters, stored under "install_id" with every other key kept. Never
/// fails: when the store cannot be opened or saved the fresh id is returned without being stored.
/// Runs on: any thread (reads and may write "prefs.json").
std::string install_id(context::AppContext& app);

/// A new random version 4 UUID as 32 lower-case hexadecimal characters.
std::string new_install_id();

}  // namespace korvi::device
