#pragma once
// Small fixtures shared by every test.

#include <filesystem>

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

}  // namespace korvi::testing
