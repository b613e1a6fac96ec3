/*
 * Works out the data folder from the override or the environment and creates it, reading the
 * environment afresh when no override is given.
 */
#include "context/data_dir.hpp"

#include <cstdlib>
#include <system_error>

#include "config/app_config.hpp"

namespace korvi::context {

std::filesystem::path local_data_home() {
    // A relative or empty value counts as not set and falls through to HOME; the same test there
    // can leave the result empty.
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') return x;
    if (const char* h = std::getenv("HOME"); h && *h == '/') return std::filesystem::path(h) / ".local" / "share";
    return {};
}

base::Result<std::filesystem::path> launcher_data_dir(const std::filesystem::path& override_dir) {
    std::filesystem::path dir = override_dir;
    if (dir.empty()) {
        auto home = local_data_home();
        if (home.empty()) return base::Error::local(no_data_folder_text);
        dir = home / std::string(config::app_identifier);
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // The folder test makes sure that success means a usable directory and not merely the absence
    // of an error.
    if (ec || !std::filesystem::is_directory(dir, ec)) return base::Error::local(data_folder_failed_text, ec.message());
    return dir;
}

}  // namespace korvi::context
