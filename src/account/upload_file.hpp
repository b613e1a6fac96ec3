#pragma once
// One file on its way to the backend: its real type told by its first bytes, its standard base64 text,
// and the plain name it is sent under.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvi::account {

enum class FileKind : std::uint8_t { png, jpeg, gif, webp, text, binary };

/// The kind of `bytes` by their signature; without one, text unless one of the first 4,096 bytes is
/// below 0x09 or in 0x0E..0x1F. An empty buffer is binary. Reads at most 4,096 bytes. Any thread.
FileKind sniff_file_kind(std::string_view bytes) noexcept;

/// "png", "jpg", "gif", "webp", "txt"; empty for binary.
std::string_view file_kind_extension(FileKind kind) noexcept;
/// "image/png", "image/jpeg", "image/gif", "image/webp", "text/plain"; empty for binary.
std::string_view file_kind_content_type(FileKind kind) noexcept;

/// Standard base64 with padding, nothing else (no white space, no URL alphabet); none when malformed.
std::optional<std::string> decode_base64(std::string_view text);
/// Standard base64 with padding.
std::string encode_base64(std::string_view bytes);

/// The name a file part carries: the last component of `name` (split at "\" and "/"), up to its last
/// ".", kept to ASCII letters, digits, space, "-" and "_" (at most 60), trimmed of spaces ("file" when
/// nothing is left), then "." and the kind's extension. No folder of the given name ever survives.
std::string upload_file_name(std::string_view name, FileKind kind);

}  // namespace korvi::account
