#pragma once
// Small fixtures shared by every test.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace korvi::testing {

/// A fresh folder under the system temp folder, removed with everything in it.
class TmpDir {
public:
    TmpDir();
    ~TmpDir();
    TmpDir(const TmpDir&) = delete;
    TmpDir& operator=(const TmpDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

private:
    std::filesystem::path path_;
};

/// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
/// Replaces a file's content with `text`.
void write_file(const std::filesystem::path& path, const std::string& text);

/// Waits until `ready()` holds, for at most `limit`; whether it came to hold. For state that nothing
/// announces (a status value read by a call, a file another process makes): it is looked at again as
/// soon as a few milliseconds pass, so a slow machine only makes the wait longer.
bool wait_for(const std::function<bool()>& ready, std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace korvi::testing
