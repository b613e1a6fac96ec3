#include "app/assets.hpp"

// Replaced by the generated table once the interface build is wired in.
namespace korvi::app {
std::optional<Asset> find_asset(std::string_view) { return std::nullopt; }
std::vector<std::string_view> script_hashes(std::string_view) { return {}; }
std::size_t asset_count() { return 0; }
}  // namespace korvi::app
