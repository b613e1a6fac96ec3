#pragma once
// What the test build's connect map and extra CA become for a libcurl transfer; shared by the plain
// and the streaming HTTP client. Test builds only.

#include <map>
#include <string>
#include <vector>

namespace korvi::http {

struct LoopbackRoutes {
    std::vector<std::string> connect_to;  // "host:443:127.0.0.1:port"
    std::vector<std::string> mapped;      // "host:443" of every connect entry
    std::string ca_bundle;                // the system roots followed by the test CA, PEM; empty without one
    bool loopback_only = false;           // a host without a connect entry fails as unreachable
};

/// The routes for `connect` ("host:443" -> "127.0.0.1:port") and `extra_ca_file` (none when empty).
LoopbackRoutes make_loopback_routes(const std::map<std::string, std::string>& connect, const std::string& extra_ca_file,
                                    bool loopback_only);

}  // namespace korvi::http
