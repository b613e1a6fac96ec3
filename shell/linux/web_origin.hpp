#pragma once
// Origins of the pages shown in the launcher's windows.

#include <string>
#include <string_view>

namespace korvi::shell {

/// The origin of an absolute URI, "scheme://host[:port]" with the scheme and host in lower case and
/// any user information left out; empty for URIs without an authority ("about:blank", "data:...").
std::string origin_of(std::string_view uri);

/// Whether a window may show `uri`: only pages of the embedded interface's own origin.
bool is_app_page(std::string_view uri);

}  // namespace korvi::shell
