#pragma once
// Player-facing sentences of the shared HTTPS client and the fetch URL policy.

#include <string_view>

namespace korvi::http::texts {

// The fetch URL policy (kind invalid), in the order the checks run.
inline constexpr std::string_view malformed_url = "Malformed URL";
inline constexpr std::string_view https_only = "Only HTTPS is allowed";
inline constexpr std::string_view no_credentials = "Credentials in URLs are not allowed";
inline constexpr std::string_view default_port_only = "Non-default ports are not allowed";
inline constexpr std::string_view host_not_allowed = "Host is not on the launcher's allow-list";

// Transport failures.
inline constexpr std::string_view timed_out = "The server took too long to answer";      // offline
inline constexpr std::string_view unreachable = "Could not reach the server";            // offline
inline constexpr std::string_view connection_failed = "The connection failed";           // server
inline constexpr std::string_view too_much_data = "The server sent too much data";       // server

// The process ends with this when the client cannot be built (a defect of the build, never of input).
inline constexpr std::string_view client_build_failed = "HTTP client configuration is static and valid";

}  // namespace korvi::http::texts
