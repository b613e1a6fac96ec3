#pragma once
// Runs korvi-drive once as a black box: the given flags, one request line per JSON value on standard
// input, and every output line read back as JSON.

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvi::testing {

struct DriveRun {
    std::vector<std::string> flags;  // passed as they are, each quoted
    std::vector<nlohmann::json> requests;
};

/// Every output line of the run as written; a failed start or exit fails the calling test (gtest assertion).
std::vector<std::string> run_drive_lines(const DriveRun& run);
/// Every output line of the run, read as JSON.
std::vector<nlohmann::json> run_drive(const DriveRun& run);

/// The answer line of request `id`, or null json when there is none.
nlohmann::json answer_of(const std::vector<nlohmann::json>& lines, const nlohmann::json& id);

/// "--connect FROM=TO" and "--ca FILE" flags for a loopback HTTPS server's map and CA.
std::vector<std::string> connect_flags(const std::map<std::string, std::string>& map, const std::string& ca_file);

}  // namespace korvi::testing
