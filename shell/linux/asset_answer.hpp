#pragma once
// What the app scheme answers for one request path: the embedded file with its content type, the
// content security policy on HTML pages only, or "not found".

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/assets.hpp"

namespace korvi::shell {

struct AssetAnswer {
    int status = 404;          // 200 or 404
    std::string content_type;  // "text/plain; charset=utf-8" for 404
    std::string body;
    std::string csp;  // the "Content-Security-Policy" header value; empty: no header
};

/// Finds a file of the embedded interface by its exact path (the production lookup is config::find_asset).
using AssetLookup = std::function<std::optional<config::Asset>(std::string_view path)>;

/// Answers a request of the app scheme. `path` is the request's path as it came, still escaped: it is
/// compared byte for byte, never decoded, so escapes, other letter cases and dot segments find nothing.
/// An empty path or "/" means "/index.html". Any path holding "..", a backslash or a NUL is refused.
AssetAnswer answer_asset_request(std::string_view path, const AssetLookup& lookup);

}  // namespace korvi::shell
