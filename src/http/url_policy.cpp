#include "http/url_policy.hpp"

#include <algorithm>
#include <array>

#include <boost/url/parse.hpp>

#include "config/app_config.hpp"
#include "http/http_texts.hpp"

namespace korvi::http {

namespace {

namespace h = config::hosts;

constexpr std::array<std::string_view, 13> allowed_hosts{
    h::portal_en, h::portal_bs, h::portal_vc,  // account portals, current domain
    h::portal_en_old, h::portal_bs_old,        // account portals, former domain
    h::site, h::site_old,                      // community website
    h::wiki_old,                               // the wiki
    h::chat,                                   // chat service
    h::product,                                // umbrella product domain
    h::files,                                  // file host: catalogue and packs
    h::updates, h::updates_alt,                // the launcher's update endpoints
};

bool is_default_port(std::string_view port) {
    // An empty port ("host:") is the default; so is 443 however many leading zeros it is written with.
    if (port.empty()) return true;
    if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    auto digits = port.substr(std::min(port.find_first_not_of('0'), port.size()));
    return digits == "443";
}

// After an authority the path is empty or starts with "/". The URL parser also takes
// "host:443:8443/x" and "host:443.evil/x" as host and port followed by a path ":8443/x" or ".evil/x";
// once the default port is dropped, such a path would join the host.
bool path_follows_authority(const boost::urls::url_view& u) {
    if (!u.has_authority()) return true;
    std::string_view path = u.encoded_path();
    return path.empty() || path.front() == '/';
}

base::Result<boost::urls::url> check_once(std::string_view text) {
    auto parsed = boost::urls::parse_uri(text);
    if (!parsed) return base::Error::invalid(texts::malformed_url, parsed.error().message());
    if (!path_follows_authority(*parsed)) return base::Error::invalid(texts::malformed_url, "a path must follow the host");
    boost::urls::url u(*parsed);
    u.normalize_scheme();
    if (u.scheme() != "https") return base::Error::invalid(texts::https_only);
    if (u.has_userinfo()) return base::Error::invalid(texts::no_credentials);
    if (u.has_port()) {
        if (!is_default_port(u.port())) return base::Error::invalid(texts::default_port_only);
        u.remove_port();
    }
    if (!u.has_authority()) return base::Error::invalid(texts::host_not_allowed);
    // The query is kept byte for byte: decoding "%26", "%3D" or "%2B" there would change what the
    // pairs say, so only the scheme, the host and the path are normalised.
    u.normalize_path();
    u.normalize_authority();
    if (u.host_type() != boost::urls::host_type::name) return base::Error::invalid(texts::host_not_allowed);
    std::string_view host = u.encoded_host();
    if (std::find(allowed_hosts.begin(), allowed_hosts.end(), host) == allowed_hosts.end())
        return base::Error::invalid(texts::host_not_allowed);
    u.remove_fragment();
    return u;
}

}  // namespace

std::span<const std::string_view> fetch_allow_list() { return allowed_hosts; }

base::Result<FetchUrl> check_fetch_url(std::string_view text) {
    auto first = check_once(text);
    if (!first) return std::move(first).error();
    // What is sent is exactly what was checked: the normalised text passes again unchanged.
    auto again = check_once(first->buffer());
    if (!again || again->buffer() != first->buffer())
        return base::Error::invalid(texts::malformed_url, "the address changes when it is read again");
    return FetchUrl(std::move(*first));
}

bool FetchUrl::still_checked() const {
    auto again = check_once(url_.buffer());
    return again && again->buffer() == url_.buffer();
}

std::string form_urlencode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
                    c == '-' || c == '.' || c == '_';
        if (keep) {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    return out;
}

void FetchUrl::append_query(std::span<const std::pair<std::string, std::string>> pairs) {
    if (pairs.empty()) return;
    std::string q(url_.has_query() ? url_.encoded_query() : boost::urls::pct_string_view(""));
    for (const auto& [k, v] : pairs) {
        if (!q.empty()) q.push_back('&');
        q += form_urlencode(k);
        q.push_back('=');
        q += form_urlencode(v);
    }
    url_.set_encoded_query(q);
}

}  // namespace korvi::http
