// Feeds arbitrary bytes to the strict JSON reader, the value readers and the text helpers, and checks
// what they promise: readable JSON survives a write and re-read, texts stay valid UTF-8, cuts respect
// their limits, chat ids round-trip.

#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "base/json_strict.hpp"
#include "base/text_helpers.hpp"
#include "base/utf8.hpp"

namespace {
void check(bool ok) {
    // A trap ends the process at the broken promise, so the fuzzer keeps the input, and unlike
    // assert it stays active when NDEBUG is defined.
    if (!ok) __builtin_trap();
}

// Does not descend into children itself; the entry point calls it for the root and then for each
// direct member.
void visit_values(const korvi::base::Json& v) {
    using namespace korvi::base;
    std::uint64_t u = 0;
    double d = 0;
    bool b = false;
    std::string s;
    for (unsigned bits : {8u, 32u, 64u}) {
        // A false result means the read succeeded. With 8 bits, u must then be below 256; 64 is
        // tested first because shifting a 64-bit one by 64 is undefined.
        if (!read_unsigned(v, bits, u)) check(bits == 64 || u < (std::uint64_t{1} << bits));
    }
    (void)read_double(v, d);
    (void)read_bool(v, b);
    (void)read_string(v, s);
    static constexpr std::array<std::string_view, 3> names{"en", "bs", "vc"};
    // Starts out of range, so a reader that reports success without setting the index fails the
    // check below.
    std::size_t index = 99;
    if (!read_unit_variant(v, names, index)) check(index < names.size());
    for (std::size_t limit : {0u, 1u, 4u, 64u}) {
        auto t = clean_text(&v, limit);
        if (t) check(is_valid_utf8(*t) && char_count(*t) <= limit && !has_control_char(*t));
    }
    std::set<std::string> ids;
    collect_id_strings(v, ids);
    for (const auto& id : ids) check(parse_snowflake(id).has_value());
    (void)has_region_entry(v, Region::vc);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvi::base;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    auto parsed = parse_json_strict(text);
    if (parsed) {
        const std::string written = json_dump(*parsed);
        check(is_valid_utf8(written));
        auto again = parse_json_strict(written);
        check(again.has_value());
        // Compares the two written texts, so writing must reach a fixed point after one pass.
        check(json_dump(*again) == written);
        visit_values(*parsed);
        if (parsed->is_object() || parsed->is_array())
            for (const auto& member : *parsed) visit_values(member);
    } else {
        check(!parsed.error().message.empty());
    }

    const bool valid = is_valid_utf8(text);
    // Runs on invalid input too, while the cuts and the trim below only get valid text.
    check(is_valid_utf8(join_words(text)));
    if (valid) {
        const std::size_t n = char_count(text);
        // For n = 5 the cuts are 0, 1, 2, 5 and 6, and the last must still return 5 characters.
        for (std::size_t k : {std::size_t{0}, std::size_t{1}, n / 2, n, n + 1}) {
            auto cut = first_chars(text, k);
            check(is_valid_utf8(cut) && char_count(cut) == std::min(k, n));
        }
        auto trimmed = trim_white_space(text);
        check(is_valid_utf8(trimmed));
    }
    if (auto id = parse_snowflake(text)) {
        std::string back = std::to_string(*id);
        // Only the tail is compared, which leaves room for leading characters such as zeros; the
        // size test comes first to keep the subtraction from wrapping.
        check(text.size() >= back.size() && text.substr(text.size() - back.size()) == back);
    }
    return 0;
}
