/*
 * Turns a request path into a full answer: refused paths and failed lookups share one plain 404,
 * and a found file's strings are moved, not copied, into the answer.
 */
#include "linux/asset_answer.hpp"

#include "config/app_config.hpp"

namespace korvi::shell {

namespace {
AssetAnswer not_found() {
    AssetAnswer a;
    a.status = 404;
    a.content_type = "text/plain; charset=utf-8";
    a.body = "Not Found";
    return a;
}

bool is_html(std::string_view content_type) { return content_type.rfind("text/html", 0) == 0; }
}  // namespace

AssetAnswer answer_asset_request(std::string_view path, const AssetLookup& lookup) {
    if (path.empty() || path == "/") path = "/index.html";
    if (path.front() != '/') return not_found();
    if (path.find("..") != std::string_view::npos || path.find('\\') != std::string_view::npos ||
        path.find('\0') != std::string_view::npos)
        return not_found();
    if (!lookup) return not_found();
    std::optional<config::Asset> asset = lookup(path);
    if (!asset) return not_found();
    AssetAnswer a;
    a.status = 200;
    a.content_type = std::move(asset->content_type);
    a.body = std::move(asset->bytes);
    // Asks the answer's own type, as the asset's was moved from above; for a request of "/", path
    // already reads "/index.html" here.
    if (is_html(a.content_type)) a.csp = config::content_security_policy(path);
    return a;
}

}  // namespace korvi::shell
