#include "bridge/ipc.hpp"

#include "context/app_context.hpp"
#include "bridge/shell_commands.hpp"
#include "base/json_strict.hpp"
#include "bridge/command_table.hpp"
#include "bridge/dispatcher.hpp"

namespace korvi::bridge {

std::string not_allowed_text(std::string_view name) { return "Command " + std::string(name) + " not allowed by ACL"; }
std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

namespace {
void refuse(const Reply& reply, std::string text) { reply(false, base::json_dump(base::Json(std::move(text)))); }
}  // namespace

void handle_ipc_message(context::AppContext& app, const Caller& caller, std::string_view message, const Reply& reply) {
    if (message.size() > max_ipc_message_bytes) return refuse(reply, "IPC message too large");
    std::vector<base::RepeatedMember> repeats;
    auto parsed = base::parse_json_noting_repeats(message, repeats);
    if (!parsed) return refuse(reply, "invalid IPC message: " + parsed.error().message);
    base::Json& msg = *parsed;
    if (!msg.is_object()) return refuse(reply, "invalid IPC message: expected an object");
    auto cmd_it = msg.find("cmd");
    if (cmd_it == msg.end() || !cmd_it->is_string()) return refuse(reply, "invalid IPC message: missing command name");
    std::string name = cmd_it->get<std::string>();

    // Deny first: only the embedded interface's own pages, and only granted windows, get further.
    if (!app.is_app_origin(caller.origin) || !is_granted(name, caller.label)) return refuse(reply, not_allowed_text(name));

    // A member repeated in the arguments makes the argument it lies in unreadable, like any other
    // argument of the wrong form; a repeat anywhere else leaves the message unreadable.
    ArgFaults faults;
    for (const auto& r : repeats) {
        if (r.outer != "args") return refuse(reply, "invalid IPC message: " + base::duplicate_field_text(r.name));
        faults.try_emplace(r.inner, base::duplicate_field_text(r.name));
    }

    base::Json args = nullptr;
    if (auto a = msg.find("args"); a != msg.end()) args = std::move(*a);

    if (name.rfind("plugin:", 0) == 0) {
        Outcome o = bridge::run_shell_command(app, caller.label, name, args);
        reply(o.ok, base::json_dump(o.value));
        return;
    }
    if (!app.dispatcher().invoke(app, name, std::move(args), reply, caller.label, std::move(faults)))
        refuse(reply, not_found_text(name));
}

}  // namespace korvi::bridge
