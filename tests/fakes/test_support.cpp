/*
 * Gives tests temporary folders, whole-file reads and writes, and a polling wait whose pauses
 * grow.
 */
#include "fakes/test_support.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace korvi::testing {

TmpDir::TmpDir() {
    std::random_device rd;
    std::filesystem::path base = std::filesystem::temp_directory_path();
    for (;;) {
        auto p = base / ("korvi-" + std::to_string(rd()));
        std::error_code ec;
        // True only when this call made the folder, so a name already taken is never shared; the
        // loop then draws another number.
        if (std::filesystem::create_directory(p, ec)) {
            path_ = p;
            break;
        }
    }
}

TmpDir::~TmpDir() {
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

bool wait_for(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    // Pauses run 1, 2, 4 and so on to 64, then stay at 100 ms. The condition is asked before the
    // deadline is checked, so even a zero limit gets one look.
    for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, std::chrono::milliseconds(100))) {
        if (ready()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(pause);
    }
}

}  // namespace korvi::testing
