#pragma once
// Hands the test overrides of a test build (korvi-drive, tests) to the shared HTTPS client. The shipped
// launcher never fills the overrides, and then this changes nothing.

namespace korvi::context {
struct TestOverrides;
}

namespace korvi::http {

/// With a connect map or an extra CA in `test`, installs them as the client's test seams; a time scale
/// above 1 shortens the client's time-outs by that factor. Otherwise does nothing.
void install_test_overrides(const context::TestOverrides& test);

}  // namespace korvi::http
