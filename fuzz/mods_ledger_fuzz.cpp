// Feeds arbitrary bytes to the ledger reader: never a crash, and a ledger that reads writes back to a
// text that reads as the same ledger and writes the same bytes again.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/utf8.hpp"
#include "mods/mods_ledger.hpp"

namespace {
void check(bool ok) {
    if (!ok) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvi::mods;
    auto ledger = parse_mods_ledger(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!ledger) return 0;
    const std::string text = serialize_mods_ledger(*ledger);
    check(korvi::base::is_valid_utf8(text) && !text.empty() && text.back() == '}');
    auto again = parse_mods_ledger(text);
    check(again.has_value() && *again == *ledger);
    check(serialize_mods_ledger(*again) == text);
    return 0;
}
