#pragma once
// What a command answers: a JSON value, or a failure that is a command error object, a chat error
// object or a plain string (the channel's own refusals and argument failures).

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace korvi::bridge {

/// {"kind", "message", "status"}; "status" only when not 0.
nlohmann::ordered_json command_error_json(const base::Error& e);

struct Outcome {
    bool ok = true;
    // The answer, or the failure (object or string). Members keep the order they were written in:
    // declared order where a record declares one, ascending names elsewhere.
    nlohmann::ordered_json value;

    static Outcome success(nlohmann::ordered_json v = nullptr) { return {true, std::move(v)}; }
    static Outcome success(const nlohmann::json& v) { return {true, nlohmann::ordered_json(v)}; }
    static Outcome error(const base::Error& e) { return {false, command_error_json(e)}; }
    static Outcome plain(std::string text) { return {false, nlohmann::ordered_json(std::move(text))}; }
    static Outcome failure_json(nlohmann::ordered_json v) { return {false, std::move(v)}; }
};

/// Answers a call exactly once, with ok and the JSON text of the answer or the failure.
/// May be called from any thread; the shell hops to its own thread.
using Reply = std::function<void(bool ok, std::string json)>;

}  // namespace korvi::bridge
