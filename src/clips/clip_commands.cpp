/*
 * Answers the interface's clip commands and does the file work behind changing, deleting,
 * illustrating and trimming a clip. A handler reads its arguments, answers with their failure if
 * one is bad, calls a function that works on the clips folder and turns the result into an
 * Outcome. A clip is found by its id, which leads to the paths of its video, its metadata sidecar
 * and its thumbnail. Changes to a sidecar are written first and the clip is then read again for
 * the answer, so the interface gets what is on disk. Saving and trimming are offloaded to the
 * runtime.
 */
#include "clips/clip_commands.hpp"

#include <system_error>

#include "base/atomic_file.hpp"
#include "base/clock.hpp"
#include "base/utf8.hpp"
#include "bridge/dispatcher.hpp"
#include "clips/clip_save.hpp"
#include "clips/clip_texts.hpp"
#include "clips/mp4/clip_trim.hpp"
#include "clips/mp4/clip_trim_texts.hpp"
#include "clips/recorder_status.hpp"
#include "context/app_context.hpp"
#include "mods/minisign.hpp"
#include "platform/trash.hpp"

namespace korvi::clips {

namespace {

using base::Error;
using bridge::Outcome;

bridge::Outcome item_outcome(const base::Result<ClipItem>& item) {
    if (!item) return Outcome::error(item.error());
    return Outcome::success(clip_item_json(*item));
}

// "update": an object with "title" and "favourite" (each optional, null leaves it), or the array
// [title, favourite].
bool read_clip_update(bridge::Args& args, ClipUpdate& out) {
    nlohmann::json v;
    if (!args.json("update", v)) return false;
    // These point into `v`, and a null pointer means the key is absent; an absent key and a JSON
    // null both leave the field unset in `out`.
    const nlohmann::json* title = nullptr;
    const nlohmann::json* favourite = nullptr;
    if (v.is_object()) {
        if (auto it = v.find("title"); it != v.end()) title = &*it;
        if (auto it = v.find("favourite"); it != v.end()) favourite = &*it;
    } else if (v.is_array() && v.size() == 2) {
        // By position: [null, true] leaves the title alone and marks the clip as a favourite.
        title = &v[0];
        favourite = &v[1];
    } else {
        // An array of another length ends here too and is reported as a sequence.
        return args.fail("update", "invalid type: " + std::string(v.is_array() ? "a sequence" : "a value") +
                                       ", expected struct ClipUpdate");
    }
    if (title && !title->is_null()) {
        if (!title->is_string()) return args.fail("update", "invalid type for title, expected a string");
        // An empty string still counts as given, and update_clip then removes the title.
        out.title = title->get<std::string>();
    }
    if (favourite && !favourite->is_null()) {
        if (!favourite->is_boolean()) return args.fail("update", "invalid type for favourite, expected a boolean");
        out.favourite = favourite->get<bool>();
    }
    return true;
}

Outcome status_command(context::AppContext& app, bridge::Args&) {
    return Outcome::success(recorder_status_json(recorder_status(app)));
}

Outcome list_command(context::AppContext& app, bridge::Args&) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& item : list_clips(clips_folder(app))) list.push_back(clip_item_json(item));
    return Outcome::success(std::move(list));
}

Outcome update_command(context::AppContext& app, bridge::Args& args) {
    std::string id;
    ClipUpdate update;
    // Reading stops at the first bad argument, and nothing on disk has been touched by then.
    if (!args.text("id", id) || !read_clip_update(args, update)) return args.failure();
    return item_outcome(update_clip(clips_folder(app), id, update));
}

Outcome delete_command(context::AppContext& app, bridge::Args& args) {
    std::string id;
    if (!args.text("id", id)) return args.failure();
    if (auto st = delete_clip(clips_folder(app), id); !st) return Outcome::error(st.error());
    return Outcome::success();
}

Outcome thumb_command(context::AppContext& app, bridge::Args& args) {
    std::string id, jpeg;
    if (!args.text("id", id) || !args.text("jpeg", jpeg)) return args.failure();
    if (auto st = store_clip_thumb(clips_folder(app), id, jpeg); !st) return Outcome::error(st.error());
    return Outcome::success();
}

Outcome open_folder_command(context::AppContext& app, bridge::Args&) {
    auto folder = clips_folder(app);
    if (!folder) return Outcome::error(Error::local(texts::no_clips_folder));
    std::error_code ec;
    // An existing folder is no error here, so this both creates it on first use and passes quietly
    // later.
    fs::create_directories(*folder, ec);
    if (ec || !fs::is_directory(*folder, ec)) return Outcome::error(Error::local(texts::cannot_create_folder, ec.message()));
    if (auto opened = app.platform().opener.open_path(folder->string()); !opened)
        return Outcome::error(Error::local(texts::cannot_open_folder, opened.error().detail));
    return Outcome::success();
}

base::Task<Outcome> save_command(context::AppContext& app, bridge::Args) {
    // Empty means the job threw. A value may still hold save_clip's own error, which item_outcome
    // passes on with its own text.
    std::optional<base::Result<ClipItem>> saved;
    try {
        auto work = [&app] { return std::optional<base::Result<ClipItem>>(save_clip(app)); };
        saved = co_await app.runtime().offload(work);
    } catch (...) {
        saved.reset();
    }
    if (!saved) co_return Outcome::error(Error::local(texts::could_not_save));
    co_return item_outcome(*saved);
}

base::Task<Outcome> trim_command(context::AppContext& app, bridge::Args args) {
    std::string id;
    double start = 0, end = 0;
    bool replace = false;
    if (!args.text("id", id) || !args.f64("start", start) || !args.f64("end", end) || !args.boolean("replace", replace))
        co_return args.failure();
    // The folder is looked up before the job is handed over and the id is moved in, so the job
    // owns its inputs and does not touch `app`.
    auto work = [folder = clips_folder(app), id = std::move(id), start, end, replace] {
        return std::optional<base::Result<ClipItem>>(trim_clip_job(folder, id, start, end, replace));
    };
    std::optional<base::Result<ClipItem>> trimmed;
    try {
        trimmed = co_await app.runtime().offload(work);
    } catch (...) {
        trimmed.reset();
    }
    if (!trimmed) co_return Outcome::error(Error::local(texts::trim_failed));
    co_return item_outcome(*trimmed);
}

}  // namespace

// Goes through the text by code point, drops control characters, repairs the encoding, tidies the
// spaces between words and cuts the result to max_title_chars. The cut comes last, so characters
// removed earlier do not use up the limit.
std::optional<std::string> clean_clip_title(std::string_view title) {
    std::string kept;
    kept.reserve(title.size());
    for (std::size_t i = 0; i < title.size();) {
        const std::size_t at = i;
        // Moves `i` past the code point, so the bytes from `at` to `i` are copied just as they
        // stood; malformed ones are dealt with after the loop.
        const char32_t cp = base::next_code_point(title, i);
        // Nothing is put in its place, so the text on both sides joins up.
        if (base::is_control(cp)) continue;
        kept.append(title.substr(at, i - at));
    }
    const std::string joined = base::join_words(base::to_valid_utf8(kept));
    // No title at all rather than an empty one; update_clip stores this as the title being
    // removed.
    if (joined.empty()) return std::nullopt;
    return std::string(base::first_chars(joined, max_title_chars));
}

// Changes just the fields that are set in `update`; the others keep what the sidecar holds.
base::Result<ClipItem> update_clip(const std::optional<fs::path>& folder, std::string_view id, const ClipUpdate& update) {
    // Bounds the raw text in bytes before the folder is searched or the title cleaned.
    if (update.title && update.title->size() > max_title_bytes) return Error::invalid(texts::title_too_long);
    auto found = find_clip(folder, id);
    if (!found) return found.error();
    const ClipPaths& paths = found->paths;
    auto read = read_clip_meta(paths.meta);
    Meta meta = read.value_or(Meta{});
    // A sidecar that cannot be read, or has no creation time, is filled in from the clip itself,
    // so the write below does not store zeros for its time, length and size. A title and favourite
    // mark that could be read are kept.
    if (!read || meta.created_ms == 0) {
        auto info = clip_info(id, paths);
        if (!info) return Error::not_found(texts::clip_gone);
        meta.created_ms = info->created_ms;
        meta.duration_ms = info->duration_ms;
        meta.width = info->width;
        meta.height = info->height;
        meta.region = info->region;
    }
    if (update.title) meta.title = clean_clip_title(*update.title);
    if (update.favourite) meta.favourite = *update.favourite;
    if (auto st = write_clip_meta(paths.meta, meta); !st) return st.error();
    // Read again after the write; a clip that vanished meanwhile is reported as gone.
    auto item = clip_info(id, paths);
    if (!item) return Error::not_found(texts::clip_gone);
    return std::move(*item);
}

// The video goes to the wastebasket first, and its companions are removed only once that worked,
// so a failure leaves the clip complete.
base::Status delete_clip(const std::optional<fs::path>& folder, std::string_view id) {
    auto found = find_clip(folder, id);
    if (!found) return found.error();
    platform::Trash* trash = platform::trash();
    // Without a wastebasket the deletion is refused; the video is not erased for good instead.
    if (!trash) return Error::local(texts::trash_failed, "no wastebasket on this desktop");
    if (auto moved = trash->move_to_trash(found->paths.video.string()); !moved)
        return Error::local(texts::trash_failed, moved.error().detail);
    std::error_code ec;
    // Removed outright, not moved to the wastebasket. Errors are ignored, as either file may not
    // exist and the video is already gone.
    fs::remove(found->paths.meta, ec);
    fs::remove(found->paths.thumb, ec);
    return {};
}

base::Status store_clip_thumb(const std::optional<fs::path>& folder, std::string_view id, std::string_view jpeg_base64) {
    // Checked on the text, before decoding allocates anything for it.
    if (jpeg_base64.size() > max_thumb_text) return Error::invalid(texts::thumb_too_large);
    std::string bytes;
    if (!mods::decode_base64_strict(jpeg_base64, bytes)) return Error::invalid(texts::thumb_not_valid);
    auto found = find_clip(folder, id);
    if (!found) return found.error();
    // The size test comes first because the three bytes are read only if it passes, which needs
    // min_thumb_bytes to be at least 3. FF D8 FF is how a JPEG begins. The casts matter where char
    // is signed: 0xFF would otherwise compare as -1.
    if (bytes.size() < min_thumb_bytes || bytes.size() > max_thumb_bytes ||
        static_cast<unsigned char>(bytes[0]) != 0xFF || static_cast<unsigned char>(bytes[1]) != 0xD8 ||
        static_cast<unsigned char>(bytes[2]) != 0xFF)
        return Error::invalid(texts::thumb_not_jpeg);
    std::error_code ec;
    // The thumbnails' folder may not exist before the first one is stored.
    fs::create_directories(found->paths.thumb.parent_path(), ec);
    if (ec || !fs::is_directory(found->paths.thumb.parent_path(), ec)) return Error::local(texts::cannot_write_folder);
    // Through "<id>.jpg.part", so a crash never leaves a torn thumbnail.
    return base::write_file_atomic(found->paths.thumb, bytes, texts::cannot_save_thumb);
}

// Cuts the video to the range from `start` to `end`, then writes a sidecar built from the old one
// and from what the finished file reports. With `replace` the clip keeps its id and identity;
// otherwise a new clip appears beside it and the source's sidecar is left as it was.
base::Result<ClipItem> trim_clip_job(const std::optional<fs::path>& folder, std::string_view id, double start, double end,
                                     bool replace) {
    auto found = find_clip(folder, id);
    if (!found) return found.error();
    if (auto st = check_trim_range(start, end); !st) return st.error();
    // An unreadable sidecar does not stop the trim; default values take its place.
    const Meta old = read_clip_meta(found->paths.meta).value_or(Meta{});
    // One trim at a time: the new id and its temporary file are ours until the sidecar is written.
    TrimLock lock;
    // For an id "a", replacing keeps "a", while a new clip gets a name that name_clip derives from
    // "a trimmed".
    const std::string target_id = replace ? std::string(id) : name_clip(found->folder, std::string(id) + " trimmed");
    auto target = clip_paths(found->folder, target_id);
    if (!target) return Error::local(texts::cannot_name_clip);
    TrimRequest request;
    request.source = found->paths.video;
    // When replacing, the output has a name of its own, "a.trimming.mp4" for the id "a", so the
    // source is not written over while it is being read.
    request.output = replace ? found->folder / (std::string(id) + ".trimming.mp4") : target->video;
    request.start = start;
    request.end = end;
    request.replace = replace;
    request.thumbnail = found->paths.thumb;
    auto back = trim_clip_video(lock, request);
    if (!back) return back.error();

    Meta meta;
    meta.title = old.title;
    meta.region = old.region;
    // The length comes from the trimmed file, as the cut may not have the exact length asked for.
    meta.duration_ms = back->duration_ms;
    meta.width = old.width;
    meta.height = old.height;
    // The first track that is not audio gives the picture size; without one the old size stays.
    for (const auto& t : back->tracks) {
        if (t.audio) continue;
        meta.width = t.width;
        meta.height = t.height;
        break;
    }
    if (replace) {
        // At least 1, because update_clip takes a creation time of 0 for an incomplete sidecar and
        // would fill it in anew.
        meta.created_ms = std::max<std::uint64_t>(old.created_ms, 1);
        meta.favourite = old.favourite;
        meta.from = old.from;
        meta.highlight = old.highlight;
    } else {
        meta.created_ms = static_cast<std::uint64_t>(base::now_unix_ms());
        meta.favourite = false;
        // Records which clip this one was cut from. `highlight` is not carried over to a new clip.
        meta.from = std::string(id);
    }
    if (auto st = write_clip_meta(target->meta, meta); !st) return st.error();
    // Looked up under the target's id, which differs from `id` when a new clip was made.
    auto item = clip_info(target_id, *target);
    if (!item) return Error::not_found(texts::clip_gone);
    return std::move(*item);
}

// The two commands that offload long work are coroutines and go in with add_async; the other
// handlers return their outcome directly.
void register_clip_commands(context::AppContext& app) {
    auto& d = app.dispatcher();
    d.add_sync("clips_status", status_command);
    d.add_serial("clips_list", list_command);
    d.add_serial("clips_update", update_command);
    d.add_serial("clips_delete", delete_command);
    d.add_serial("clips_thumb", thumb_command);
    d.add_serial("clips_open_folder", open_folder_command);
    d.add_async("clips_save", save_command);
    d.add_async("clips_trim", trim_command);
}

}  // namespace korvi::clips
