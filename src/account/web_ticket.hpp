#pragma once
// Web tickets to the account portal: "open_ucp" opens a portal page in the player's browser, signed in
// on the way through a one-time ticket when the region has a session. The ticket address the backend
// hands back is checked strictly before the browser gets it; whenever no good ticket can be had, the
// plain page opens instead.

#include <optional>
#include <string>
#include <string_view>

#include <boost/url/url_view.hpp>

#include "base/async.hpp"
#include "base/region.hpp"
#include "base/result.hpp"
#include "bridge/vocabularies.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::account {

inline constexpr std::string_view web_ticket_path = "/api/launcher/web-ticket";
inline constexpr std::string_view ticket_endpoint_path = "/api/auth/ticket";

/// The two portal paths of a page: the "next" path sent with a ticket request, and the plain path
/// opened without a ticket.
struct UcpPaths {
    std::string_view next;
    std::string_view plain;
};
UcpPaths ucp_paths(bridge::UcpPage page);

/// Accepts a ticket address only when it is an absolute https URL on exactly the region's portal host,
/// with no port and no user information at all (neither a name nor a password), the path
/// "/api/auth/ticket" and a query of exactly one pair "t" whose decoded value is 32 to 100 bytes. The
/// fragment is not examined. Any thread.
std::optional<boost::urls::url_view> check_web_ticket_url(base::Region region, std::string_view address);

/// "open_ucp": true when a checked ticket address was opened, false when the plain page was. A failed,
/// refused or malformed ticket request is never an error (and a 401 there never ends the session).
/// Fails with the fetch URL policy's error for the plain address, or local "Could not open your
/// browser" when the opener refuses. Runs on: a runtime task.
base::Task<base::Result<bool>> open_ucp(context::AppContext& app, base::Region region, bridge::UcpPage page);

}  // namespace korvi::account
