#pragma once
// Small fixtures shared by every test.

#include <filesystem>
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

}  // namespace korvi::testing
