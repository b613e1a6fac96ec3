#include "fakes/test_support.hpp"

#include <cstdlib>
#include <random>

namespace korvi::testing {

TmpDir::TmpDir() {
    std::random_device rd;
    std::filesystem::path base = std::filesystem::temp_directory_path();
    for (;;) {
        auto p = base / ("korvi-" + std::to_string(rd()));
        std::error_code ec;
        if (std::filesystem::create_directory(p, ec)) {
            path_ = p;
            break;
        }
    }
}

TmpDir::~TmpDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace korvi::testing
