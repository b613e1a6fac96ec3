/*
 * Copies a test build's connection overrides into both the plain and the streaming client,
 * building each on first use, and leaves both untouched when no override is set.
 */
#include "http/http_test_seams.hpp"

#include "context/app_context.hpp"
#include "http/http_client.hpp"
#include "http/streaming_client.hpp"

namespace korvi::http {

void install_test_overrides(const context::TestOverrides& test) {
    // The time scale reaches the time-outs through the process clock (see the client).
    if (test.connect.empty() && test.extra_ca_file.empty() && !test.loopback_only) return;
    TestSeams seams;
    seams.loopback_only = test.loopback_only;
    seams.connect = test.connect;
    seams.extra_ca_file = test.extra_ca_file;
    // Each client reads its seams as a request starts, so requests already running are not
    // rerouted.
    http_client().set_test_seams(std::move(seams));
    StreamTestSeams streaming;
    streaming.connect = test.connect;
    streaming.extra_ca_file = test.extra_ca_file;
    streaming.loopback_only = test.loopback_only;
    streaming_http_client().set_test_seams(std::move(streaming));
}

}  // namespace korvi::http
