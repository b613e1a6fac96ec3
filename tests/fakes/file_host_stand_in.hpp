#pragma once
// A stand-in for the community's file host on the loopback HTTPS server: the signed mods catalogue
// and its signature, and content-addressed objects ("objects/<sha256>.rpf" packs, ".webp" covers),
// all under "/mods/". Answers are scripted per path; unscripted paths get 404; every request is logged.
// Tests check both what the launcher answered and which requests reached the host.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/https_server.hpp"

namespace korvi::testing {

class FileHostStandIn {
public:
    /// Serves the launcher's file host name.
    FileHostStandIn();
    /// Serves the hosts of `options` (every host of the allow-list when it names none), so that a test
    /// can script the account portals beside the file host on one server.
    explicit FileHostStandIn(HttpsServer::Options options);
    FileHostStandIn(const FileHostStandIn&) = delete;
    FileHostStandIn& operator=(const FileHostStandIn&) = delete;

    HttpsServer& server() { return server_; }

    /// The folder under which everything is served.
    static constexpr std::string_view mods_path = "/mods/";
    static constexpr std::string_view catalog_path = "/mods/catalog.json";
    static constexpr std::string_view signature_path = "/mods/catalog.json.sig";

    /// Publishes a catalogue and its signature text, exactly as given (200).
    void publish(std::string catalog, std::string signature);
    /// Scripts the answer for a path under "/mods/" ("catalog.json.sig", "objects/<sha>.rpf").
    void answer(std::string_view path_under_mods, ScriptedAnswer answer);
    /// Serves `bytes` as "objects/<sha256 of bytes>.<ext>" and returns the digest (lower-case hex).
    std::string put_object(const std::string& bytes, std::string_view ext = "rpf");

    /// Scripts the answer for the pack object of digest `sha256` ("objects/<sha256>.rpf"): other bytes,
    /// a body one byte short or long, pieces with pauses and mid-body stalls, 404, 301.
    void answer_object(std::string_view sha256, ScriptedAnswer answer);
    /// A 200 answer with `body`, sent in `pieces` (each after its pause) when any are given.
    static ScriptedAnswer object_answer(std::string body, std::vector<ScriptedAnswer::Piece> pieces = {});

    std::vector<LoggedRequest> requests() const { return server_.requests(); }
    /// Requests whose path is `path` (a full path such as catalog_path).
    std::vector<LoggedRequest> requests_to(std::string_view path) const { return server_.requests_to(path); }
    void clear_log() { server_.clear_log(); }

private:
    HttpsServer server_;
};

/// The lower-case hexadecimal SHA-256 of `bytes`.
std::string sha256_hex(std::string_view bytes);

/// A valid catalogue mod with one file of `file_size` bytes ("<id>-pack.rpf", digest of zero bytes
/// unless `sha256` is given); tests change members as their case needs.
nlohmann::ordered_json catalog_mod(std::string_view id, std::uint64_t file_size = 10, std::string sha256 = {});
/// A catalogue mod with one pack file per entry of `packs` ("<id>-<n>.rpf", digests and sizes of the
/// bytes given); its size is their sum.
nlohmann::ordered_json catalog_mod_with(std::string_view id, const std::vector<std::string>& packs,
                                         std::string_view version = "1.0.0");
/// A catalogue document (schema 1) with `mods`, as compact JSON text.
std::string catalog_text(std::uint64_t serial, const nlohmann::ordered_json& mods,
                         std::string_view published_at = "2026-12-01T10:00:00Z");

}  // namespace korvi::testing
