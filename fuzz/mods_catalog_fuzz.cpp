// Feeds arbitrary bytes to the catalogue reader and its checks: never a crash, and an accepted
// catalogue keeps every promise the rest of the launcher relies on.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "mods/catalog.hpp"
#include "mods/pack_files.hpp"

namespace {
void check(bool ok) {
    if (!ok) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvi::mods;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto catalog = read_catalog(text);
    if (!catalog) return 0;
    auto refusal = check_catalog(*catalog, 0);
    if (refusal) {
        check(korvi::base::is_valid_utf8(*refusal));
        return 0;
    }
    check(catalog->schema == 1 && catalog->mods.size() <= catalog_max_mods);
    std::set<std::string> ids;
    for (const auto& m : catalog->mods) {
        check(ids.insert(m.id).second && m.id.size() >= 2 && m.id.size() <= 41);
        check(check_catalog_text(m.name, 60) && check_catalog_text(m.description, 2000));
        check(!m.files.empty() && m.files.size() <= mod_max_files);
        std::uint64_t sum = 0;
        for (const auto& f : m.files) {
            check(is_pack_file_name(pack_file_name(m.id, f.name)));
            check(f.sha256.size() == 64 && f.size >= 1 && f.size <= file_max_size);
            sum += f.size;
        }
        check(sum == m.size);
    }
    return 0;
}
