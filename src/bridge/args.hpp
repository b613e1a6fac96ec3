#pragma once
// Reads a command's named arguments from the call's payload in the command's fixed order. The first
// read that fails records the channel's plain failure text and ends the call before the body runs:
//   "command <name> missing required key <key>"
//   "invalid args `<key>` for command `<name>`: <reason>"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/region.hpp"
#include "bridge/answer.hpp"
#include "bridge/vocabularies.hpp"

namespace korvi::bridge {

/// Arguments that cannot be read at all, by key, with the reason (a member repeated in the call).
using ArgFaults = std::map<std::string, std::string, std::less<>>;

class Args {
public:
    Args(std::string_view command, nlohmann::json payload, ArgFaults faults = {});
    /// The arguments may hold a password: every text in them is wiped when the call is over.
    ~Args();
    Args(Args&&) = default;
    Args& operator=(Args&&) = default;
    Args(const Args&) = delete;
    Args& operator=(const Args&) = delete;

    const std::string& command() const { return command_; }
    const nlohmann::json& payload() const { return payload_; }
    /// The label of the window that made the call; empty when the core called the command itself.
    const std::string& caller_label() const { return caller_label_; }
    void set_caller_label(std::string label) { caller_label_ = std::move(label); }

    bool text(std::string_view key, std::string& out);
    bool opt_text(std::string_view key, std::optional<std::string>& out);
    bool boolean(std::string_view key, bool& out);
    bool opt_boolean(std::string_view key, std::optional<bool>& out);
    bool u8(std::string_view key, std::uint8_t& out);
    bool u32(std::string_view key, std::uint32_t& out);
    bool opt_u32(std::string_view key, std::optional<std::uint32_t>& out);
    bool u64(std::string_view key, std::uint64_t& out);
    bool f64(std::string_view key, double& out);
    bool region(std::string_view key, base::Region& out);
    bool text_list(std::string_view key, std::vector<std::string>& out);
    bool opt_text_map(std::string_view key, std::optional<std::map<std::string, std::string>>& out);
    /// Free JSON: absent fails as missing, null is a value.
    bool json(std::string_view key, nlohmann::json& out);
    /// Optional free JSON: absent gives null.
    bool opt_json(std::string_view key, nlohmann::json& out);
    /// A vocabulary of unit members by exact name; `index` is the member's position in `names`.
    bool vocab(std::string_view key, std::span<const std::string_view> names, std::size_t& index);
    /// A vocabulary member as its enumeration: `names` lists the members in enumeration order.
    template <class E, std::size_t N>
    bool vocab(std::string_view key, const std::array<std::string_view, N>& names, E& out) {
        std::size_t i = 0;
        if (!vocab(key, std::span<const std::string_view>(names), i)) return false;
        out = static_cast<E>(i);
        return true;
    }
    /// "screen": a unit member by name, or {"gravlox": {"round": <small count>}}.
    bool presence_screen(std::string_view key, PresenceScreen& out);

    /// The value under `key` for kinds with their own reader; records the missing-key failure.
    const nlohmann::json* require(std::string_view key);
    /// The value under `key`, or null when absent or null, or when the key cannot be read at all (then
    /// the failure is recorded: check failed()).
    const nlohmann::json* optional(std::string_view key);
    /// Records an "invalid args" failure for `key` with `reason`; returns false.
    bool fail(std::string_view key, std::string_view reason);

    /// The failure of the first read that failed, as the call's answer.
    Outcome failure() const { return Outcome::plain(failure_); }
    bool failed() const { return !failure_.empty(); }

private:
    std::string command_;
    nlohmann::json payload_;
    ArgFaults faults_;
    std::string failure_;
    std::string caller_label_;
};

}  // namespace korvi::bridge
