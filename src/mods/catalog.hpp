#pragma once
// The mods catalogue: which mod packs exist, which servers require them, which files make up each
// pack and what they hash to. The file host publishes it as JSON next to a minisign signature; only a
// catalogue that passes verify_catalog is ever used, so every limit below is a guarantee for the code
// downstream: ids are short and unique, texts bounded and printable, file names safe in a folder,
// digests well formed, sizes bounded and adding up.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace re2 {
class RE2;
}

namespace korvi::mods {

/// A content-addressed picture on the file host ("objects/<sha256>.webp").
struct Obj {
    std::string sha256;
    std::uint64_t size = 0;
};

/// One pack file of a mod.
struct FileDef {
    std::string name;
    std::string sha256;
    std::uint64_t size = 0;
};

/// One mod.
struct ModDef {
    std::string id;
    std::string name;
    std::string summary;
    std::string description;
    std::optional<std::string> summary_bs;
    std::optional<std::string> description_bs;
    std::string category;
    std::string author;
    std::string version;
    std::vector<std::string> required_on;  // "en", "bs", "vo"
    bool hidden = false;
    std::uint64_t size = 0;
    std::optional<Obj> cover;
    std::vector<FileDef> files;
};

/// The whole document.
struct Catalog {
    std::uint32_t schema = 0;
    std::uint64_t serial = 0;
    std::string published_at;
    std::vector<ModDef> mods;
};

/// The largest catalogue, in bytes; exactly this many are accepted.
inline constexpr std::size_t catalog_max_bytes = 4'194'304;
inline constexpr std::size_t catalog_max_mods = 200;
inline constexpr std::size_t mod_max_files = 20;
inline constexpr std::uint64_t file_max_size = 2'147'483'648;
inline constexpr std::uint64_t cover_max_size = 4'194'304;

/// The patterns of the catalogue, compiled once on first use; each must match the whole text.
const re2::RE2& mod_id_re();     // "[a-z0-9][a-z0-9-]{1,40}"
const re2::RE2& pack_name_re();  // "[a-z0-9][a-z0-9_-]{0,59}\.rpf"
const re2::RE2& sha256_re();     // "[0-9a-f]{64}"
const re2::RE2& version_re();    // three groups of 1-4, 1-4 and 1-6 Unicode decimal digits
/// Whether `text` matches `re` as a whole.
bool full_match(std::string_view text, const re2::RE2& re);

/// Whether `text` is a catalogue text of at most `max_chars` characters: something other than white
/// space, at most that many Unicode scalar values, and no control character but the line feed.
bool check_catalog_text(std::string_view text, std::size_t max_chars);

/// "Mod {id}: {reason}", the id cut to its first 41 characters.
std::string mod_error(std::string_view id, std::string_view reason);

/// Reads `text` as a catalogue: any order of members, unknown members ignored, a member given twice,
/// a missing required member, a wrong type, a negative, fractional or too large integer, or anything
/// after the document fails. Checks nothing else. Any thread.
std::optional<Catalog> read_catalog(std::string_view text);

/// Steps 4 on of the validation, for a catalogue already read: schema, serial, number of mods and the
/// per-mod checks in order. The first failure's sentence, or none.
std::optional<std::string> check_catalog(const Catalog& catalog, std::uint64_t min_serial);

/// Checks the catalogue's bytes exactly as downloaded or cached against its signature text and the
/// public key text, then reads and validates it; `min_serial` is the lowest serial accepted. Fails with
/// kind server and one sentence of mods_texts.hpp; never gives a partly checked catalogue. Reads no
/// file and no network. Any thread, several at a time.
base::Result<Catalog> verify_catalog(std::string_view text, std::string_view signature, std::uint64_t min_serial,
                                     std::string_view public_key);

}  // namespace korvi::mods
