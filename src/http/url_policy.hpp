#pragma once
// The fetch URL policy: every URL the core is about to fetch passes check_fetch_url first, and only the
// FetchUrl it answers can be handed to the HTTPS client. A refused URL therefore never reaches the
// network.

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>

#include "base/result.hpp"

namespace korvi::http {

/// An https URL of an allow-listed host on the default port, without user info, normalised (scheme and
/// host in lower case, no explicit port, dot segments removed, no fragment). The query is never
/// normalised: its text stays exactly as written, percent-encoded bytes included.
class FetchUrl {
public:
    const boost::urls::url_view url() const { return url_; }
    /// The normalised text form, as it is sent.
    std::string text() const { return std::string(url_.buffer()); }
    std::string host() const { return std::string(url_.encoded_host()); }

    /// Appends `pairs` form-urlencoded (space as "+", reserved and non-ASCII bytes percent-encoded)
    /// after any query the URL already has. The host, scheme and port cannot change.
    void append_query(std::span<const std::pair<std::string, std::string>> pairs);

    /// Whether the text as it stands now still passes check_fetch_url unchanged (the same text, never
    /// a decoded form of it); the client checks this once more right before the text is handed to the
    /// transfer.
    bool still_checked() const;

private:
    friend base::Result<FetchUrl> check_fetch_url(std::string_view text);
    explicit FetchUrl(boost::urls::url u) : url_(std::move(u)) {}
    boost::urls::url url_;
};

/// Checks, in this order, the first failure answering with kind invalid:
///   "Malformed URL", "Only HTTPS is allowed", "Credentials in URLs are not allowed",
///   "Non-default ports are not allowed", "Host is not on the launcher's allow-list".
/// Hosts compare exactly (after lower-casing): no subdomain, no trailing dot. Text after the host and
/// port that is not a path ("host:443:8443/x") is malformed. The answer's text passes the same checks
/// again unchanged. Any thread.
base::Result<FetchUrl> check_fetch_url(std::string_view text);

/// The hosts a fetch may go to (deployment constants of the configuration).
std::span<const std::string_view> fetch_allow_list();

/// `text` encoded as application/x-www-form-urlencoded.
std::string form_urlencode(std::string_view text);

}  // namespace korvi::http
