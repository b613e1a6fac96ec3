/*
 * Cuts a URI down to its scheme and authority by scanning the text, then compares that with the
 * configured app origin.
 */
#include "linux/web_origin.hpp"

#include "config/app_config.hpp"

namespace korvi::shell {

namespace {
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool scheme_char(char c, bool first) {
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return alpha;
    return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}
}  // namespace

std::string origin_of(std::string_view uri) {
    auto sep = uri.find("://");
    if (sep == std::string_view::npos || sep == 0) return {};
    for (std::size_t i = 0; i < sep; ++i)
        if (!scheme_char(uri[i], i == 0)) return {};
    std::string_view rest = uri.substr(sep + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    if (authority.empty()) return {};
    std::string out;
    out.reserve(sep + 3 + authority.size());
    for (std::size_t i = 0; i < sep; ++i) out += lower(uri[i]);
    out += "://";
    for (char c : authority) out += lower(c);
    return out;
}

bool is_app_page(std::string_view uri) { return origin_of(uri) == config::app_origin; }

}  // namespace korvi::shell
