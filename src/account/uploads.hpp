#pragma once
// Uploads of attachments and images to the backend ("api_upload"), and bug-report pictures fetched
// back as data URLs ("api_image"). Every file is checked (count, size, real type by its first bytes)
// and renamed before anything is sent; a refused upload sends nothing and writes nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/upload_file.hpp"
#include "base/async.hpp"
#include "base/json_strict.hpp"
#include "base/region.hpp"
#include "base/result.hpp"
#include "bridge/vocabularies.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::account {

/// A file as the interface sends it: its name and its content in standard base64 with padding.
struct UploadFileArg {
    std::string name;
    std::string data;
};

struct UploadRequest {
    base::Region region = base::Region::en;
    bridge::UploadTarget target = bridge::UploadTarget::support_attach;
    std::optional<std::uint32_t> id;
    std::vector<UploadFileArg> files;
    std::optional<std::string> message;
    std::optional<std::string> kind;
};

/// One part of a multipart form: a text part has no file name and no content type.
struct FormPart {
    std::string name;
    std::string file_name;
    std::string content_type;
    std::string data;
};

/// A checked upload: the backend path and the form's parts, text part first.
struct PreparedUpload {
    std::string path;
    std::vector<FormPart> parts;
};

/// The fixed rule of each target: the backend path, the file field, the file count and byte limits
/// and the accepted kinds.
struct UploadRule {
    std::string_view path;  // "{id}" stands for the record id
    std::string_view file_field;
    std::size_t max_files;
    std::size_t max_bytes;
    bool png, jpeg, gif, webp, text;
};
const UploadRule& upload_rule(bridge::UploadTarget target);

/// Checks an upload in this order, the first failure answering (kind invalid): a support or appeal
/// upload without a record id ("Missing record"); the file count ("Pick 1 to {n} files"); per file, in
/// order: a name over 200 characters or a data text over the size bound ("Files must be under {n} MB"),
/// data that is not base64 ("That file could not be read"), an empty or oversized file ("Files must be
/// under {n} MB"), a refused kind (the rule's kind sentence); then the text part: a chat picture without
/// a chat id ("Missing record"), a profile image kind other than avatar, banner or background ("Unknown
/// image"). Any thread.
base::Result<PreparedUpload> prepare_upload(const UploadRequest& request);

/// A ticket or appeal message as the form carries it: control characters but line feeds dropped, then
/// the first 1,000 characters; none when that is blank. Any thread.
std::optional<std::string> clean_form_message(std::string_view message);

/// A fresh multipart boundary with 128 random bits; none when no random bytes can be had. Any thread.
std::optional<std::string> form_boundary();

/// The multipart/form-data body of `parts` with `boundary`; the boundary must not occur in any part.
std::string multipart_body(const std::vector<FormPart>& parts, std::string_view boundary);

/// "api_upload": prepare_upload, then the region's session (session_expired "Not signed in"), then one
/// POST of the form with the bearer token. A 2xx answer comes back stripped of sensitive members; any
/// other answer is error_from_status's error, and a 401 expires the region's session first. Runs on: a
/// runtime task.
base::Task<base::Result<base::Json>> api_upload(context::AppContext& app, UploadRequest request);

/// Whether `path` is a bug attachment image path the launcher may fetch.
bool is_bug_image_path(std::string_view path);

/// "api_image": the picture at `path` on region en's portal as "data:<type>;base64,<data>", the type
/// following the bytes. Fails with invalid "That image is not available in the launcher" for a path off
/// the pattern (nothing sent), session_expired "Not signed in", the client's transport sentences,
/// error_from_status's error (the session is never expired here), or server "That file is not an image".
/// Runs on: a runtime task.
base::Task<base::Result<base::Json>> api_image(context::AppContext& app, std::string path);

}  // namespace korvi::account
