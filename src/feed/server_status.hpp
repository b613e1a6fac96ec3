#pragma once
// The public status of the game servers: the reader of one portal's status document, the placeholder
// shown for a server whose status could not be fetched, and the fetch of all three at once, which also
// keeps the Discord presence thread up to date.

#include "base/async.hpp"
#include "base/json_strict.hpp"
#include "base/result.hpp"
#include "channels/presence_msg.hpp"

namespace korvi::feed {

using channels::ServerStatus;

/// Reads a status document: "online" when it is a JSON boolean, else false; "players", "maxPlayers"
/// and "queue" when each is a JSON number written as a non-negative integer that fits 64 bits, capped
/// at 4,294,967,295, else 0. Anything but an object gives offline with zero counts. Pure; never fails.
ServerStatus parse_server_status(const base::Json& status);

/// {"hostname": "", "maxPlayers": 0, "online": false, "players": 0, "queue": 0}.
base::Json offline_server_status();

/// "server_status_all": the status documents of en, bs and vc, fetched at once within this task.
/// Answers {"bs", "en", "vc"}, each the document exactly as fetched or the placeholder when that fetch
/// failed; fails only when all three failed, with region en's error. For every region whose fetch
/// succeeded, in the order en, bs, vc, the parsed status goes to the presence thread.
/// Runs on: any runtime task.
base::Task<base::Result<base::Json>> server_status_all(base::Runtime& runtime);

}  // namespace korvi::feed
