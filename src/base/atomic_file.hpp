#pragma once
// Files the core writes itself go to "<name>.part" first and are then moved over the target, so a
// crash leaves either the old or the new file, never a torn one. A failed move removes the ".part".

#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace korvi::base {

/// Writes `bytes` to `target` atomically (".part", flush, fsync, rename). On failure the target is
/// unchanged and no ".part" remains; the error is kind local with `failure_text` as its sentence.
Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes, std::string_view failure_text);

/// Reads a whole regular file of at most `max_bytes`; fails with kind local and `failure_text`.
Result<std::string> read_file_limited(const std::filesystem::path& path, std::size_t max_bytes,
                                      std::string_view failure_text);

}  // namespace korvi::base
