/*
 * Turns catalogue texts, signatures and pack bytes into scripted GET answers on the HTTPS server
 * it owns, and builds the catalogue JSON that refers to them. A test usually stores packs with
 * put_object, describes them with catalog_mod or catalog_mod_with, wraps the result with
 * catalog_text and publishes the text with a signature. Digests in paths and in the catalogue come
 * from the same sha256_hex, so the two agree for equal bytes.
 */
#include "fakes/file_host_stand_in.hpp"

#include <openssl/evp.h>

#include "config/app_config.hpp"

namespace korvi::testing {

FileHostStandIn::FileHostStandIn() : server_(HttpsServer::Options{{std::string(config::hosts::files)}}) {}

FileHostStandIn::FileHostStandIn(HttpsServer::Options options) : server_(std::move(options)) {}

// The signature is not checked against the catalogue, so a test can publish a pair that does not
// match.
void FileHostStandIn::publish(std::string catalog, std::string signature) {
    ScriptedAnswer c;
    c.headers.emplace_back("Content-Type", "application/json");
    c.body = std::move(catalog);
    server_.route("GET", std::string(catalog_path), std::move(c));
    ScriptedAnswer s;
    s.headers.emplace_back("Content-Type", "text/plain");
    s.body = std::move(signature);
    server_.route("GET", std::string(signature_path), std::move(s));
}

void FileHostStandIn::answer(std::string_view path_under_mods, ScriptedAnswer a) {
    server_.route("GET", std::string(mods_path) + std::string(path_under_mods), std::move(a));
}

std::string FileHostStandIn::put_object(const std::string& bytes, std::string_view ext) {
    std::string sha = sha256_hex(bytes);
    ScriptedAnswer a;
    a.headers.emplace_back("Content-Type", "application/octet-stream");
    a.body = bytes;
    // The path follows from the content, so storing the same bytes again with the same extension
    // scripts the same path.
    answer("objects/" + sha + "." + std::string(ext), std::move(a));
    return sha;
}

void FileHostStandIn::answer_object(std::string_view sha256, ScriptedAnswer a) {
    // The body is not compared with the digest, which lets a test serve wrong bytes under a right
    // name.
    answer("objects/" + std::string(sha256) + ".rpf", std::move(a));
}

ScriptedAnswer FileHostStandIn::object_answer(std::string body, std::vector<ScriptedAnswer::Piece> pieces) {
    ScriptedAnswer a;
    a.headers.emplace_back("Content-Type", "application/octet-stream");
    a.body = std::move(body);
    a.pieces = std::move(pieces);
    return a;
}

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[32];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        // High half first, so the byte 0xa7 becomes "a7" and a digest of 32 bytes becomes 64
        // characters.
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

nlohmann::ordered_json catalog_mod(std::string_view id, std::uint64_t file_size, std::string sha256) {
    if (sha256.empty()) sha256 = sha256_hex("");
    nlohmann::ordered_json m;
    m["id"] = id;
    m["name"] = "Mod " + std::string(id);
    m["summary"] = "A short line";
    m["description"] = "A longer text.\nWith two lines.";
    m["category"] = "visual";
    m["author"] = "Korvi";
    m["version"] = "1.0.0";
    m["required_on"] = nlohmann::ordered_json::array();
    m["hidden"] = false;
    m["size"] = file_size;
    // The outermost braces make an array, here holding one object. The file's size equals the
    // mod's "size" above; a test that changes one alone makes the entry inconsistent.
    m["files"] = {{{"name", std::string(id) + "-pack.rpf"}, {"sha256", sha256}, {"size", file_size}}};
    return m;
}

nlohmann::ordered_json catalog_mod_with(std::string_view id, const std::vector<std::string>& packs,
                                         std::string_view version) {
    nlohmann::ordered_json m = catalog_mod(id);
    m["version"] = version;
    // Drops the single file catalog_mod put there, so that only the given packs are listed.
    m["files"] = nlohmann::ordered_json::array();
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < packs.size(); ++i) {
        // Names count from 1: for id "a", packs of 3 and 5 bytes become "a-1.rpf" and "a-2.rpf",
        // and the mod's size is 8.
        m["files"].push_back({{"name", std::string(id) + "-" + std::to_string(i + 1) + ".rpf"},
                              {"sha256", sha256_hex(packs[i])},
                              {"size", packs[i].size()}});
        total += packs[i].size();
    }
    m["size"] = total;
    return m;
}

std::string catalog_text(std::uint64_t serial, const nlohmann::ordered_json& mods, std::string_view published_at) {
    nlohmann::ordered_json doc;
    doc["schema"] = 1;
    doc["serial"] = serial;
    doc["published_at"] = published_at;
    // A default-constructed json is null; it becomes an empty array so that "mods" is still a
    // list.
    doc["mods"] = mods.is_null() ? nlohmann::ordered_json::array() : mods;
    return doc.dump();
}

}  // namespace korvi::testing
