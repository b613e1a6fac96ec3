#include "config/assets.hpp"

#include <zlib.h>

#include <cstdint>
#include <iterator>

namespace korvi::config::embedded {

/// One file of the built interface, zlib-compressed.
struct AssetRecord {
    std::string_view path;
    std::string_view content_type;
    const unsigned char* data;
    std::size_t size;      // compressed
    std::size_t raw_size;  // decompressed
};

struct Displacement {
    std::uint64_t d0;
    std::uint64_t d1;
};

}  // namespace korvi::config::embedded

// Generated at build time from the interface's build output by tools/embed_assets.py.
#include "config/asset_table.inc"

namespace korvi::config {
namespace {

constexpr std::uint32_t empty_slot = 0xFFFFFFFFu;

// Must stay the same function as asset_hash in tools/embed_assets.py.
constexpr std::uint64_t asset_hash(std::uint64_t seed, std::string_view path) {
    std::uint64_t h = 0xCBF29CE484222325ull ^ seed;
    for (unsigned char c : path) {
        h ^= c;
        h *= 0x100000001B3ull;
    }
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

const embedded::AssetRecord* find_record(std::string_view path) {
    const std::uint64_t h = asset_hash(embedded::seed, path);
    const auto& d = embedded::displacements[h % embedded::bucket_count];
    const std::uint64_t slot = ((h >> 32) + d.d0 * (h & 0xFFFFFFFFull) + d.d1) & embedded::slot_mask;
    const std::uint32_t index = embedded::slots[slot];
    if (index == empty_slot) return nullptr;
    const auto& record = embedded::records[index];
    return record.path == path ? &record : nullptr;
}

}  // namespace

std::optional<Asset> find_asset(std::string_view path) {
    // The bare origin means the entry page.
    if (path.empty() || path == "/") path = "/index.html";
    const auto* record = find_record(path);
    if (!record) return std::nullopt;
    Asset asset;
    asset.content_type = std::string(record->content_type);
    asset.bytes.resize(record->raw_size);
    uLongf out_len = static_cast<uLongf>(record->raw_size);
    const int rc = uncompress(reinterpret_cast<Bytef*>(asset.bytes.data()), &out_len, record->data,
                              static_cast<uLong>(record->size));
    if (rc != Z_OK || out_len != record->raw_size) return std::nullopt;
    return asset;
}

std::vector<std::string_view> script_hashes(std::string_view) {
    // Every page shares the global list; no page has hashes of its own.
    return {std::begin(embedded::script_hashes), std::begin(embedded::script_hashes) + embedded::script_hash_count};
}

std::size_t asset_count() {
    return std::size(embedded::records);
}

std::vector<std::string_view> asset_paths() {
    std::vector<std::string_view> out;
    out.reserve(std::size(embedded::records));
    for (const auto& r : embedded::records) out.push_back(r.path);
    return out;
}

}  // namespace korvi::config
