#pragma once
// The minisign public keys the launcher trusts: the compiled-in ones of the configuration, or, in a
// test build that was handed one, the test's key text.

#include <string_view>

namespace korvi::context {

class AppContext;

/// The key that signs the mods catalogue. Any thread.
std::string_view catalog_public_key(const AppContext& app);
/// The key that signs launcher updates. Any thread.
std::string_view update_public_key(const AppContext& app);

}  // namespace korvi::context
