/*
 * Takes a clip id from the interface to a finished chat upload, with the cheap refusals ahead of
 * the costly read. The id becomes paths in the clips folder, stat gives the size and the MP4
 * reader the length, and the first check that fails ends the task with its own chat error. Only a
 * clip within both limits is loaded whole, and its bytes are then handed to the chat upload.
 */
#include "clips/clip_share.hpp"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "bridge/dispatcher.hpp"
#include "chat/chat_uploads.hpp"
#include "clips/clip_library.hpp"
#include "clips/clip_texts.hpp"
#include "clips/mp4/mp4_reader.hpp"
#include "context/app_context.hpp"

namespace korvi::clips {

namespace {

using chat::ChatError;
using base::ErrorKind;

// The whole file, or none when it cannot be read.
std::optional<std::string> read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

}  // namespace

base::Task<chat::ChatResult<base::Json>> share_clip_upload(context::AppContext& app, std::string id) {
    const auto folder = clips_folder(app);
    if (!folder) co_return ChatError::make(ErrorKind::local, texts::no_clips_folder);
    const auto paths = clip_paths(*folder, id);
    if (!paths || !clip_exists(*paths)) co_return ChatError::invalid(texts::not_a_clip);
    struct stat st {};
    // The file can vanish between clip_exists and this call, so a failure here is reported as a
    // clip that is gone, not as a bad id.
    if (::stat(paths->video.c_str(), &st) != 0) co_return ChatError::make(ErrorKind::not_found, texts::clip_gone);
    // The size is checked before anything of the MP4 is read.
    if (static_cast<std::uint64_t>(st.st_size) > max_share_bytes) co_return ChatError::invalid(texts::share_too_big);
    auto probe = read_mp4(paths->video, false);
    if (!probe) co_return ChatError::invalid(std::string(texts::share_unreadable_prefix) + probe.error().message);
    if (probe->duration_ms > max_share_ms) co_return ChatError::invalid(texts::share_too_long);

    // The job runs outside this coroutine, so it carries its own copy of the path.
    auto read = [video = paths->video] { return read_whole(video); };
    // Two layers: the outer one is empty when the offload threw, the inner one when the file could
    // not be read. Both end in the same error.
    std::optional<std::optional<std::string>> bytes;
    try {
        bytes = co_await app.runtime().offload(read);
    } catch (...) {
        bytes.reset();
    }
    if (!bytes || !*bytes) co_return ChatError::make(ErrorKind::local, texts::share_cannot_read);
    std::string name = id + ".mp4";
    // Moved, not copied: the video can be up to 95 MiB.
    std::string data = std::move(**bytes);
    co_return co_await chat::create_upload(app, std::move(name), std::move(data), "video/mp4", std::nullopt,
                                           chat::UploadPurpose::attachment);
}

void register_clip_share_command(context::AppContext& app) {
    app.dispatcher().add_async("clips_share_upload",
                               [](context::AppContext& a, bridge::Args args) -> base::Task<bridge::Outcome> {
                                   std::string id;
                                   if (!args.text("id", id)) co_return args.failure();
                                   auto shared = co_await share_clip_upload(a, std::move(id));
                                   co_return chat::value_or_chat_error_response(std::move(shared));
                               });
}

}  // namespace korvi::clips
