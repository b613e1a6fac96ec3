/*
 * Picks each public key from the test options when one is given there, and from the compiled-in
 * configuration otherwise.
 */
#include "context/signing_keys.hpp"

#include "config/app_config.hpp"
#include "context/app_context.hpp"

namespace korvi::context {

std::string_view catalog_public_key(const AppContext& app) {
    const auto& key = app.options().test.catalog_public_key;
    // A view of an override points into the options of `app` and must not outlive it.
    return key.empty() ? config::catalog_public_key : std::string_view(key);
}

std::string_view update_public_key(const AppContext& app) {
    const auto& key = app.options().test.update_public_key;
    return key.empty() ? config::update_public_key : std::string_view(key);
}

}  // namespace korvi::context
