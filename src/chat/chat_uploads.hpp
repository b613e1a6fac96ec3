#pragma once
// Files sent to the chat service: the interface's upload command (what kind of file the bytes are, the
// size limits, the name rules) and create_upload, the multipart POST with the chat session's token that
// clip sharing uses too.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/async.hpp"
#include "base/json_strict.hpp"
#include "bridge/vocabularies.hpp"
#include "chat/chat_error.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::chat {

/// What an uploaded file is for: attachment takes every kind, the pictures only images.
using UploadPurpose = bridge::ChatUploadPurpose;
/// "attachment", "avatar", "space_icon", "group_icon".
std::string_view upload_purpose_text(UploadPurpose purpose) noexcept;

/// The kinds of file the chat takes, told by their content. png to webp are the images.
enum class ChatFileKind : std::uint8_t { png, jpeg, gif, webp, pdf, text, zip, seven_z };

inline constexpr std::size_t max_image_bytes = 8'388'608;
inline constexpr std::size_t max_file_bytes = 26'214'400;
/// The longest base64 text accepted, a little over the encoding of 25 MiB.
inline constexpr std::size_t max_upload_base64 = 34'952'540;

/// The content type of a kind ("image/png").
std::string_view chat_file_content_type(ChatFileKind kind) noexcept;
/// The kind by its signature (png, jpeg, gif, webp, pdf, zip, 7z in this order), else text when
/// is_plain_text accepts the bytes; none otherwise.
std::optional<ChatFileKind> sniff_chat_file(std::string_view bytes);
/// Whether the bytes count as plain text: not "MZ" or ELF; the first 64 KiB valid UTF-8 (a character cut
/// by the window's end tolerated) without control characters other than tab, line feed, form feed and
/// carriage return; after byte-order marks and white space not starting with "<".
bool is_plain_text(std::string_view bytes);
/// The safe file name: the last path component, refused for a blocked extension ("That kind of file
/// cannot be sent"), the stem kept to letters, digits, numerals, space, "(", ")", "-" and "_" (80 at
/// most, trimmed, "file" when empty), and the extension kept only when the kind accepts it.
ChatResult<std::string> check_upload_name(std::string_view name, ChatFileKind kind);

/// The whole-request time-out of an upload of `bytes` bytes: the larger of 180 s and bytes / 200,000 s.
std::chrono::seconds upload_timeout(std::size_t bytes);

/// Sends one file as a multipart form (purpose, file, channel_id when given) to uploads.create with the
/// current session's token; one 401 is repaired and the form sent again whole; a 426 does not mark the
/// client outdated. The caller has checked kind, size and name. Runs on: a runtime task.
base::Task<ChatResult<base::Json>> create_upload(context::AppContext& app, std::string name, std::string bytes,
                                                 std::string content_type, std::optional<std::string> channel_id,
                                                 UploadPurpose purpose);

/// "korvichat_upload": the checks in order, each failing with its sentence (kind invalid), then
/// create_upload. Nothing is sent when a check fails. Runs on: a runtime task.
base::Task<ChatResult<base::Json>> korvichat_upload(context::AppContext& app, std::string name, std::string data,
                                                    UploadPurpose purpose, std::optional<std::string> channel_id);

}  // namespace korvi::chat
