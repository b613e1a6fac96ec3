/*
 * Turns the test connect map and extra CA file into the strings a libcurl transfer takes, reading
 * the certificates once, up front.
 */
#include "http/loopback_routes.hpp"

#include <fstream>
#include <sstream>

#include "base/log.hpp"

namespace korvi::http {

namespace {
constexpr const char* system_ca_bundle = "/etc/ssl/certs/ca-certificates.crt";
}

LoopbackRoutes make_loopback_routes(const std::map<std::string, std::string>& connect, const std::string& extra_ca_file,
                                    bool loopback_only) {
    LoopbackRoutes r;
    for (const auto& [from, to] : connect) {
        // Key "a:443" with value "b:9000" gives "a:443:b:9000", the form CURLOPT_CONNECT_TO
        // expects.
        r.connect_to.push_back(from + ":" + to);
        r.mapped.push_back(from);
    }
    r.loopback_only = loopback_only;
    if (!extra_ca_file.empty()) {
        std::ostringstream pem;
        std::ifstream system_roots{system_ca_bundle, std::ios::binary};
        // The newline keeps the two files' PEM lines from running together.
        pem << system_roots.rdbuf() << '\n';
        std::ifstream extra{extra_ca_file, std::ios::binary};
        if (!extra) base::log_warn("http", "the extra CA file cannot be read");
        pem << extra.rdbuf();
        r.ca_bundle = pem.str();
    }
    return r;
}

}  // namespace korvi::http
