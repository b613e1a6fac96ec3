#include "http/http_test_seams.hpp"

#include "context/app_context.hpp"
#include "http/http_client.hpp"

namespace korvi::http {

void install_test_overrides(const context::TestOverrides& test) {
    if (test.connect.empty() && test.extra_ca_file.empty() && test.time_scale <= 1.0) return;
    TestSeams seams;
    seams.connect = test.connect;
    seams.extra_ca_file = test.extra_ca_file;
    if (test.time_scale > 1.0) {
        auto scaled = [&](std::chrono::milliseconds d) {
            return std::chrono::milliseconds(static_cast<std::int64_t>(static_cast<double>(d.count()) / test.time_scale));
        };
        seams.connect_timeout = std::max(std::chrono::milliseconds(1), scaled(connect_timeout));
        seams.total_timeout = std::max(std::chrono::milliseconds(1), scaled(total_timeout));
    }
    http_client().set_test_seams(std::move(seams));
}

}  // namespace korvi::http
