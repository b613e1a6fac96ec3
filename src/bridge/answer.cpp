/*
 * Builds the error object member by member, because the ordered JSON type keeps insertion order:
 * kind, message, then status.
 */
#include "bridge/answer.hpp"

namespace korvi::bridge {

nlohmann::ordered_json command_error_json(const base::Error& e) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["kind"] = std::string(base::error_kind_name(e.kind));
    j["message"] = e.message;
    if (e.status != 0) j["status"] = e.status;
    return j;
}

}  // namespace korvi::bridge
