// Feeds arbitrary bytes to the log redaction and checks what it promises: it never fails, its text is
// valid UTF-8 without control characters other than tab, line feed and carriage return, and its cost
// grows linearly with the text. For that last promise one input in eight (chosen by its bytes, so a
// finding replays) is also redacted repeated to 64 KiB: a step whose cost grew faster than the text would
// turn such inputs into time-outs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "logs/log_redaction.hpp"

namespace {
void check(bool ok) {
    if (!ok) __builtin_trap();
}

void check_output(const std::string& out) {
    check(korvi::base::is_valid_utf8(out));
    for (std::size_t i = 0; i < out.size();) {
        const char32_t cp = korvi::base::next_code_point(out, i);
        check(!korvi::base::is_control(cp) || cp == U'\t' || cp == U'\n' || cp == U'\r');
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const korvi::logs::RedactionNames names{"jane", "user", "pc"};
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_output(korvi::logs::redact_log_text(text, names));
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; ++i) sum += data[i];
    if (size == 0 || sum % 8 != 0) return 0;
    std::string repeated;
    repeated.reserve(65'536 + size);
    while (repeated.size() < 65'536) repeated.append(text);
    check_output(korvi::logs::redact_log_text(repeated, names));
    return 0;
}
