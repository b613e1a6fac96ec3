#pragma once
// The page side of the command channel, placed into every window at document start (main frame
// only), before any script of the page runs. It defines one frozen, non-writable global:
//
//   window.__KORVI_IPC__.invoke(cmd: string, args: object): Promise<any>
//       Sends {"cmd": cmd, "args": args} (as JSON text) to the core over the script message handler
//       "korvi". Resolves with the command's JSON answer (null when it has nothing to report).
//       Rejects with the failure value, parsed from JSON: a command error object {"kind", "message",
//       "status"?}, a chat error object, or a plain string for the channel's own refusals
//       ("Command X not allowed by ACL", "Command X not found", argument failures). Arguments that
//       JSON cannot hold (a BigInt, a cycle) reject with the plain string of the page's own error.
//   window.__KORVI_IPC__.listen(event: string, handler: (payload) => void): () => void
//       Registers a handler for a core event; the returned function removes it again.
//   window.__KORVI_IPC__.dispatch(event: string, payload: any): void
//       Called by the shell for every event addressed to this window; calls the event's handlers in
//       the order they were registered. A throwing handler is reported and does not stop the others.
//
// The presence of window.__KORVI_IPC__ is how the interface knows it runs inside the desktop shell.
// The same contract is written for the interface in shell/linux/IPC_CONTRACT.md.

#include <string>
#include <string_view>

namespace korvi::shell {

/// The name of the script message handler the channel uses.
inline constexpr std::string_view ipc_handler_name = "korvi";

/// The page-side script (JavaScript source).
std::string_view ipc_page_script();

/// The script that hands one event to the page: calls __KORVI_IPC__.dispatch with the event name (as
/// a JSON string literal) and the payload (a JSON text, which is a valid JavaScript expression).
std::string event_dispatch_script(std::string_view event, std::string_view payload_json);

}  // namespace korvi::shell
