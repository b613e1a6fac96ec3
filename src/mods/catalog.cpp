/*
 * Decides whether a downloaded mod catalogue may be used. verify_catalog checks the size, then the
 * signature, and only then lets read_catalog turn the JSON into typed records; check_catalog
 * judges their values last. Reading settles shape and types, checking settles ranges, patterns and
 * uniqueness, and one bad mod refuses the whole catalogue. Apart from the compiled patterns, which
 * are built once and shared, no state outlives a call.
 */
#include "mods/catalog.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include <re2/re2.h>

#include "base/json_strict.hpp"
#include "base/utf8.hpp"
#include "mods/minisign.hpp"
#include "mods/mods_texts.hpp"

namespace korvi::mods {

namespace {

using base::Json;

// These lists drive duplicate_allowed and must name each member the read functions use. A member
// read below but left out here could be repeated without refusal.
constexpr std::array<std::string_view, 4> catalog_members{"schema", "serial", "published_at", "mods"};
constexpr std::array<std::string_view, 14> mod_members{
    "id",       "name",   "summary", "description", "summary_bs", "description_bs", "category",
    "author",   "version", "required_on", "hidden", "size",      "cover",          "files"};
constexpr std::array<std::string_view, 3> file_members{"name", "sha256", "size"};
constexpr std::array<std::string_view, 2> obj_members{"sha256", "size"};
// Compared exactly by check_mod, so "HUD" is refused.
constexpr std::array<std::string_view, 4> categories{"visual", "sound", "hud", "vehicles"};
constexpr std::array<std::string_view, 3> server_codes{"en", "bs", "vo"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

/// A member of one of the four records may not be repeated; anything inside an ignored member may.
bool duplicate_allowed(std::span<const base::JsonPathStep> path, std::string_view key) {
    // The path leads to the object holding the key. For "id" in the fourth mod it is "mods", 3:
    // two steps, so mod_members applies and a repeat is refused. The same key in an unknown object
    // inside that mod has three steps and may repeat.
    auto is_key = [&](std::size_t i, std::string_view k) { return !path[i].index && path[i].key == k; };
    auto is_index = [&](std::size_t i) { return path[i].index.has_value(); };
    if (path.empty()) return !contains(catalog_members, key);
    if (path.size() == 2 && is_key(0, "mods") && is_index(1)) return !contains(mod_members, key);
    if (path.size() == 3 && is_key(0, "mods") && is_index(1) && is_key(2, "cover")) return !contains(obj_members, key);
    if (path.size() == 4 && is_key(0, "mods") && is_index(1) && is_key(2, "files") && is_index(3))
        return !contains(file_members, key);
    return true;
}

// Returns a pointer into the document, valid only while the document lives unchanged; null means
// absent, which the readers treat as a failure or as none.
const Json* member(const Json& object, std::string_view name) {
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

bool read_u64(const Json* v, std::uint64_t& out, unsigned bits = 64) {
    // read_unsigned gives a true value on failure, hence the negation. A missing member fails as
    // well.
    return v && !base::read_unsigned(*v, bits, out);
}

bool read_text(const Json* v, std::string& out) {
    if (!v || !v->is_string()) return false;
    out = v->get_ref<const std::string&>();
    return true;
}

/// An optional text: absent or null is none.
bool read_optional_text(const Json& object, std::string_view name, std::optional<std::string>& out) {
    const Json* v = member(object, name);
    // Success without touching out, so callers cannot tell null from absent; only a value of
    // another type fails.
    if (!v || v->is_null()) return true;
    std::string s;
    if (!read_text(v, s)) return false;
    out = std::move(s);
    return true;
}

bool read_obj(const Json& v, Obj& out) {
    return v.is_object() && read_text(member(v, "sha256"), out.sha256) && read_u64(member(v, "size"), out.size);
}

bool read_file(const Json& v, FileDef& out) {
    return v.is_object() && read_text(member(v, "name"), out.name) && read_text(member(v, "sha256"), out.sha256) &&
           read_u64(member(v, "size"), out.size);
}

// Fills m as it goes, so after a failure it is half filled and must be thrown away, as
// read_catalog does. Unknown members are ignored.
bool read_mod(const Json& v, ModDef& m) {
    if (!v.is_object()) return false;
    if (!read_text(member(v, "id"), m.id) || !read_text(member(v, "name"), m.name) ||
        !read_text(member(v, "summary"), m.summary) || !read_text(member(v, "description"), m.description) ||
        !read_optional_text(v, "summary_bs", m.summary_bs) ||
        !read_optional_text(v, "description_bs", m.description_bs) ||
        !read_text(member(v, "category"), m.category) || !read_text(member(v, "author"), m.author) ||
        !read_text(member(v, "version"), m.version) || !read_u64(member(v, "size"), m.size))
        return false;
    // May be absent, but null is refused here and for "hidden", unlike for "cover" and the
    // optional texts.
    if (const Json* r = member(v, "required_on")) {
        if (!r->is_array()) return false;
        for (const auto& e : *r) {
            if (!e.is_string()) return false;
            m.required_on.push_back(e.get<std::string>());
        }
    }
    if (const Json* h = member(v, "hidden")) {
        if (!h->is_boolean()) return false;
        m.hidden = h->get<bool>();
    }
    if (const Json* c = member(v, "cover"); c && !c->is_null()) {
        Obj o;
        if (!read_obj(*c, o)) return false;
        m.cover = std::move(o);
    }
    const Json* files = member(v, "files");
    if (!files || !files->is_array()) return false;
    for (const auto& f : *files) {
        FileDef d;
        if (!read_file(f, d)) return false;
        m.files.push_back(std::move(d));
    }
    return true;
}

/// The first failing per-mod check's reason, or none. `ids` holds the ids seen so far.
std::optional<std::string_view> check_mod(const ModDef& m, std::unordered_set<std::string>& ids) {
    // The pattern is tested first, so only well-formed ids enter the set. A second mod with the id
    // "neon" fails the insert and gets the same reason as a malformed id.
    if (!full_match(m.id, mod_id_re()) || !ids.insert(m.id).second) return texts::reason_bad_id;
    if (!check_catalog_text(m.name, 60) || !check_catalog_text(m.summary, 140) ||
        !check_catalog_text(m.description, 2000) || !check_catalog_text(m.author, 60))
        return texts::reason_bad_text;
    if ((m.summary_bs && !check_catalog_text(*m.summary_bs, 140)) ||
        (m.description_bs && !check_catalog_text(*m.description_bs, 2000)))
        return texts::reason_bad_bosnian_text;
    if (!contains(categories, m.category)) return texts::reason_bad_category_or_version;
    if (!full_match(m.version, version_re())) return texts::reason_bad_category_or_version;
    for (const auto& s : m.required_on)
        if (!contains(server_codes, s)) return texts::reason_unknown_server;
    if (m.files.empty() || m.files.size() > mod_max_files) return texts::reason_bad_file_list;
    // The views point into m.files, which stays unchanged for the whole check. Names need to be
    // unique within one mod only; two mods may share one.
    std::unordered_set<std::string_view> names;
    std::uint64_t sum = 0;
    for (const auto& f : m.files) {
        if (!full_match(f.name, pack_name_re()) || !names.insert(f.name).second || !full_match(f.sha256, sha256_re()) ||
            f.size < 1 || f.size > file_max_size)
            return texts::reason_bad_file;
        sum += f.size;  // at most 20 files of 2 GiB: no overflow
    }
    // The stated total must match exactly: files of 100 and 50 bytes need a mod size of 150.
    if (sum != m.size) return texts::reason_sizes;
    if (m.cover && (!full_match(m.cover->sha256, sha256_re()) || m.cover->size > cover_max_size))
        return texts::reason_bad_cover;
    return std::nullopt;
}

}  // namespace

const re2::RE2& mod_id_re() {
    // Two to 41 characters, not starting with a hyphen. The static is built on first use, and the
    // language makes that safe across threads.
    static const re2::RE2 re("[a-z0-9][a-z0-9-]{1,40}");
    return re;
}
const re2::RE2& pack_name_re() {
    // At most 64 characters with the extension. Slashes, capitals and further dots cannot match,
    // so a name cannot point into another folder.
    static const re2::RE2 re("[a-z0-9][a-z0-9_-]{0,59}\\.rpf");
    return re;
}
const re2::RE2& sha256_re() {
    static const re2::RE2 re("[0-9a-f]{64}");
    return re;
}
const re2::RE2& version_re() {
    // Any Unicode decimal digit, as the catalogue's format defines its version groups.
    static const re2::RE2 re("\\p{Nd}{1,4}\\.\\p{Nd}{1,4}\\.\\p{Nd}{1,6}");
    return re;
}

bool full_match(std::string_view text, const re2::RE2& re) {
    // The whole text has to match; a partial match would let through a valid name with anything
    // around it.
    return re2::RE2::FullMatch(re2::StringPiece(text.data(), text.size()), re);
}

bool check_catalog_text(std::string_view text, std::size_t max_chars) {
    // Validity comes first because the loop below decodes code points; a text of white space alone
    // counts as empty.
    if (!base::is_valid_utf8(text) || base::trim_white_space(text).empty()) return false;
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = base::next_code_point(text, i);
        // Line feeds are the one control character let through, so a tab or carriage return
        // refuses the text.
        if (base::is_control(cp) && cp != U'\n') return false;
        // Counts code points, not bytes: with a limit of 60, sixty two-byte letters pass and the
        // 61st character stops the loop.
        if (++count > max_chars) return false;
    }
    return true;
}

std::string mod_error(std::string_view id, std::string_view reason) {
    std::string out = "Mod ";
    // The id may be the very thing that failed, so it can have any length; 41 characters hold the
    // longest valid id in full.
    out += base::first_chars(id, 41);
    out += ": ";
    out += reason;
    return out;
}

std::optional<Catalog> read_catalog(std::string_view text) {
    auto parsed = base::parse_json_strict(text, duplicate_allowed);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const Json& doc = *parsed;
    Catalog c;
    std::uint64_t schema = 0;
    // The schema is read with a limit of 32 bits, so the cast below cannot cut it.
    if (!read_u64(member(doc, "schema"), schema, 32) || !read_u64(member(doc, "serial"), c.serial) ||
        !read_text(member(doc, "published_at"), c.published_at))
        return std::nullopt;
    c.schema = static_cast<std::uint32_t>(schema);
    const Json* mods = member(doc, "mods");
    if (!mods || !mods->is_array()) return std::nullopt;
    c.mods.reserve(mods->size());
    for (const auto& m : *mods) {
        ModDef d;
        // One mod that cannot be read gives up the whole catalogue instead of leaving a gap.
        if (!read_mod(m, d)) return std::nullopt;
        c.mods.push_back(std::move(d));
    }
    return c;
}

base::Result<Catalog> verify_catalog(std::string_view text, std::string_view signature, std::uint64_t min_serial,
                                     std::string_view public_key) {
    using base::Error;
    // Tested before the signature, so an oversized text costs no hashing or parsing.
    if (text.size() > catalog_max_bytes) return Error::server(texts::catalog_too_large);
    // The signature covers the exact bytes: nothing is parsed before it passes.
    if (!minisign_verify(text, signature, public_key)) return Error::server(texts::catalog_not_signed);
    auto catalog = read_catalog(text);
    if (!catalog) return Error::server(texts::catalog_unreadable);
    if (auto refusal = check_catalog(*catalog, min_serial)) return Error::server(*refusal);
    return std::move(*catalog);
}

// Looks only at values and knows nothing of the signature; verify_catalog is the path that covers
// both.
std::optional<std::string> check_catalog(const Catalog& catalog, std::uint64_t min_serial) {
    // Reached only if the text could be read with today's members; a newer schema that drops one
    // of them is reported as unreadable instead.
    if (catalog.schema != 1) return std::string(texts::catalog_schema_too_new);
    // Keeps an older catalogue from replacing a newer one although its signature is valid. With a
    // minimum of 7, serial 6 is refused and 7 passes, so the same catalogue can be loaded again.
    if (catalog.serial < min_serial) return std::string(texts::catalog_older);
    if (catalog.mods.size() > catalog_max_mods) return std::string(texts::catalog_too_many_mods);
    // Shared by all check_mod calls, which is what makes ids unique across the catalogue; the
    // first failing mod in order is the one reported.
    std::unordered_set<std::string> ids;
    for (const auto& m : catalog.mods) {
        if (auto reason = check_mod(m, ids)) return mod_error(m.id, *reason);
    }
    return std::nullopt;
}

}  // namespace korvi::mods
