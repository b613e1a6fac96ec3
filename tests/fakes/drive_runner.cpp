/*
 * Runs the driver to its end through the shell, feeding it the requests from a file and reading
 * its output from another once it is done. Parsing is a separate layer over the raw lines, and
 * small helpers find an answer or build flags. The whole input is written beforehand, so no
 * request can depend on an earlier answer.
 */
#include "fakes/drive_runner.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fakes/test_support.hpp"

namespace korvi::testing {

namespace {
// Within single quotes the shell takes everything literally but the quote itself, which has to be
// closed, escaped and reopened: a'b becomes 'a'\''b'.
std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}
}  // namespace

std::vector<std::string> run_drive_lines(const DriveRun& run) {
    TmpDir work;
    std::filesystem::create_directories(work / "data");
    std::string in;
    for (const auto& r : run.requests) in += r.dump() + "\n";
    write_file(work / "in.jsonl", in);
    std::string cmd = quoted(std::string(KORVI_DRIVE_BIN)) + " --data-dir " + quoted((work / "data").string());
    for (const auto& f : run.flags) cmd += " " + quoted(f);
    cmd += " < " + quoted((work / "in.jsonl").string()) + " > " + quoted((work / "out.jsonl").string()) + " 2>/dev/null";
    int rc = std::system(cmd.c_str());
    // A failed run marks the test but does not stop it; whatever was printed is still returned.
    EXPECT_EQ(rc, 0) << cmd;
    std::vector<std::string> out;
    std::istringstream text(read_file(work / "out.jsonl"));
    for (std::string line; std::getline(text, line);) out.push_back(line);
    return out;
}

std::vector<nlohmann::json> run_drive(const DriveRun& run) {
    std::vector<nlohmann::json> out;
    for (const auto& line : run_drive_lines(run)) {
        auto parsed = nlohmann::json::parse(line, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << line;
        // An unparseable line keeps its place, so positions match those of the raw lines.
        out.push_back(std::move(parsed));
    }
    return out;
}

nlohmann::json answer_of(const std::vector<nlohmann::json>& lines, const nlohmann::json& id) {
    // Ids are compared as JSON values: the number 1 does not match the string "1".
    for (const auto& l : lines)
        if (l.is_object() && l.contains("id") && l["id"] == id && (l.contains("ok") || l.contains("err"))) return l;
    return nullptr;
}

std::vector<std::string> connect_flags(const std::map<std::string, std::string>& map, const std::string& ca_file) {
    std::vector<std::string> flags{"--ca", ca_file};
    for (const auto& [from, to] : map) {
        flags.push_back("--connect");
        flags.push_back(from + "=" + to);
    }
    return flags;
}

}  // namespace korvi::testing
