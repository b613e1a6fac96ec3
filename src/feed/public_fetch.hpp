#pragma once
// The reader of the community's public JSON documents: one GET of an allow-listed HTTPS address, with
// no session and no token, answered with the parsed document or a command error. Nothing is cached or
// retried; every call makes exactly one request. The feeds, the server status, the connection check and
// the presence poll use it; the wiki repeats its steps with rules of its own.

#include <optional>
#include <string>
#include <string_view>

#include "base/async.hpp"
#include "base/json_strict.hpp"
#include "base/result.hpp"
#include "http/http_client.hpp"

namespace korvi::feed {

/// Deepest nesting of arrays and objects a public document may have and still be read.
inline constexpr std::size_t max_document_depth = 128;

/// `bytes` as one JSON value; none for an empty body, for anything that is not exactly one JSON value,
/// and for a value nested deeper than max_document_depth. Any thread.
std::optional<base::Json> read_json_document(std::string_view bytes);

/// Sends a GET of `url` with "Accept: application/json" and nothing else of its own (no authorization),
/// after the fetch URL policy has passed it. The shared client reads the whole body, whatever the
/// status, up to 4 MiB. Failures, the first one ending the call:
///   the policy's sentences, kind invalid, with no request made;
///   the client's transport sentences ("Could not reach the server", "The server took too long to
///   answer", offline; "The connection failed", "The server sent too much data", server);
///   error_from_status of the status and body for a status outside 200..299 (a 3xx is not followed);
///   kind server "The server sent an unreadable answer" for a body that read_json_document refuses.
/// Any JSON value, null included, is an answer. Runs on: any runtime task (the transfer on the blocking
/// pool).
base::Task<base::Result<base::Json>> fetch_json(base::Runtime& runtime, std::string url);

/// The request that fetch_json and the wiki send for `url`: GET with "Accept: application/json".
http::Request public_get(http::FetchUrl url);

}  // namespace korvi::feed
