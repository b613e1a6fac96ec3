/*
 * Sends files to the backend as one multipart form and fetches bug pictures back as data URLs. An
 * upload goes from its target's rule through prepare_upload, which decodes, checks and renames the
 * files without any network access, to api_upload, which adds a boundary and the region's token,
 * posts the body and strips the answer. The form is checked before the token is read, so a refused
 * upload never touches the session. Both coroutines move the token into the request and use the
 * same status test, but only api_upload expires a session.
 */
#include "account/uploads.hpp"

#include <array>
#include <utility>

#include <openssl/rand.h>
#include <re2/re2.h>

#include "account/account_texts.hpp"
#include "api/backend_request.hpp"
#include "context/app_context.hpp"
#include "base/sensitive.hpp"
#include "base/utf8.hpp"
#include "http/http_client.hpp"
#include "session/session_secrets.hpp"

namespace korvi::account {

namespace {

constexpr std::size_t mib = 1'048'576;
constexpr std::size_t max_name_chars = 200;
constexpr std::size_t max_message_chars = 1000;

// upload_rule indexes this table by the numeric value of the target, so the rows must stand in the
// order of bridge::UploadTarget, and a target added there needs a row here. The flags are png,
// jpeg, gif, webp and text, in that order.
constexpr std::array<UploadRule, 5> rules{{
    {"/api/support/{id}/attach", "files", 6, 5 * mib, true, true, true, true, true},
    {"/api/appeals/{id}/attach", "files", 6, 5 * mib, true, true, true, true, true},
    {"/api/bugs/upload", "image", 1, 5 * mib, true, true, true, true, false},
    {"/api/bugs/chat/picture", "image", 1, 5 * mib, true, true, false, true, false},
    {"/api/profiles/me/edit/image", "image", 1, 4 * mib, true, true, false, true, false},
}};

bool accepts(const UploadRule& rule, FileKind kind) {
    switch (kind) {
        case FileKind::png: return rule.png;
        case FileKind::jpeg: return rule.jpeg;
        case FileKind::gif: return rule.gif;
        case FileKind::webp: return rule.webp;
        case FileKind::text: return rule.text;
        case FileKind::binary: break;
    }
    return false;
}

// The widest sentence is tried first. This works because each rule in the table that takes text
// also takes gif.
std::string_view kind_sentence(const UploadRule& rule) {
    if (rule.text) return texts::kinds_images_text;
    if (rule.gif) return texts::kinds_images_gif;
    return texts::kinds_images;
}

// The limits are whole multiples of mib, so the division shows the exact figure: 5 * 1,048,576
// gives 5.
base::Error files_too_large(const UploadRule& rule) {
    return base::Error::invalid(std::string(texts::files_under_head) + std::to_string(rule.max_bytes / mib) +
                                std::string(texts::files_under_tail));
}

bool ok_status(std::uint16_t status) { return status >= 200 && status <= 299; }

}  // namespace

std::optional<std::string> clean_form_message(std::string_view message) {
    std::string kept;
    std::size_t chars = 0;
    // next_code_point moves i forward, and the loop has no other step. Copying the bytes from
    // start to i keeps a multi-byte character whole, and dropped characters do not count towards
    // the limit.
    for (std::size_t i = 0; i < message.size() && chars < max_message_chars;) {
        const std::size_t start = i;
        const char32_t cp = base::next_code_point(message, i);
        if (cp != U'\n' && base::is_control(cp)) continue;
        kept.append(message, start, i - start);
        ++chars;
    }
    // Trimming serves the blank test only; the message is returned with its outer white space.
    if (base::trim_white_space(kept).empty()) return std::nullopt;
    return kept;
}

// The prefix has 21 characters and the 16 bytes add 32 hex digits, so the boundary is 53 long,
// within the 70 that multipart allows.
std::optional<std::string> form_boundary() {
    std::array<unsigned char, 16> random{};
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) return std::nullopt;
    static constexpr char hex[] = "0123456789abcdef";
    std::string boundary = "----KorviFormBoundary";
    for (unsigned char b : random) {
        boundary += hex[b >> 4];
        boundary += hex[b & 0x0F];
    }
    return boundary;
}

const UploadRule& upload_rule(bridge::UploadTarget target) { return rules[static_cast<std::size_t>(target)]; }

base::Result<PreparedUpload> prepare_upload(const UploadRequest& request) {
    using bridge::UploadTarget;
    const UploadRule& rule = upload_rule(request.target);
    const bool record_target =
        request.target == UploadTarget::support_attach || request.target == UploadTarget::appeal_attach;
    // An id of zero counts as missing. The test comes before the files are decoded, so no work is
    // spent on an upload that has no record to go to.
    if (record_target && (!request.id || *request.id == 0)) return base::Error::invalid(texts::missing_record);
    if (request.files.empty() || request.files.size() > rule.max_files) {
        return base::Error::invalid(std::string(texts::pick_files_head) + std::to_string(rule.max_files) +
                                    std::string(texts::pick_files_tail));
    }

    // The data text is measured before it is decoded, so an oversized file is never decoded.
    const std::size_t max_data_chars = rule.max_bytes / 3 * 4 + 8;
    // Files are collected apart from the form because they are checked before the text part but
    // must follow it in the body. A failure at any point drops everything gathered so far.
    std::vector<FormPart> file_parts;
    for (const UploadFileArg& file : request.files) {
        // For 5 MiB the bound is 5,242,880 / 3 * 4 + 8 = 6,990,512 characters. A file of exactly
        // that size needs 6,990,508, so the 8 makes up for the division rounding down.
        if (base::char_count(file.name) > max_name_chars || file.data.size() > max_data_chars)
            return files_too_large(rule);
        auto bytes = decode_base64(file.data);
        if (!bytes) return base::Error::invalid(texts::file_unreadable);
        // The text bound lets a few bytes too many through, so the decoded size is compared
        // exactly here.
        if (bytes->empty() || bytes->size() > rule.max_bytes) return files_too_large(rule);
        const FileKind kind = sniff_file_kind(*bytes);
        if (!accepts(rule, kind)) return base::Error::invalid(kind_sentence(rule));
        // Name and content type both follow the sniffed kind: a GIF given as photo.png goes out as
        // photo.gif with image/gif.
        file_parts.push_back({std::string(rule.file_field), upload_file_name(file.name, kind),
                              std::string(file_kind_content_type(kind)), std::move(*bytes)});
    }

    PreparedUpload prepared;
    prepared.path = std::string(rule.path);
    // Paths without the placeholder stay as they are. With id 42, "/api/support/{id}/attach"
    // becomes "/api/support/42/attach".
    if (auto at = prepared.path.find("{id}"); at != std::string::npos)
        prepared.path.replace(at, 4, std::to_string(request.id.value_or(0)));
    switch (request.target) {
        case UploadTarget::support_attach:
        case UploadTarget::appeal_attach:
            // A message that is blank after cleaning adds no part, and the files are sent without
            // one.
            if (request.message) {
                if (auto text = clean_form_message(*request.message)) prepared.parts.push_back({"message", {}, {}, *text});
            }
            break;
        case UploadTarget::bug_screenshot:
            // A missing id is allowed here and goes out as 0, whereas the chat picture below
            // refuses both a missing id and zero.
            prepared.parts.push_back({"bugId", {}, {}, std::to_string(request.id.value_or(0))});
            break;
        case UploadTarget::bug_chat_picture:
            if (!request.id || *request.id == 0) return base::Error::invalid(texts::missing_record);
            prepared.parts.push_back({"chatId", {}, {}, std::to_string(*request.id)});
            break;
        case UploadTarget::profile_image: {
            // A missing kind ends in the same error as an unknown one.
            const std::string kind = request.kind.value_or("");
            if (kind != "avatar" && kind != "banner" && kind != "background")
                return base::Error::invalid(texts::unknown_image);
            prepared.parts.push_back({"kind", {}, {}, kind});
            break;
        }
    }
    for (auto& part : file_parts) prepared.parts.push_back(std::move(part));
    return prepared;
}

// Names and data are written as they are, with no escaping, so a caller must pass names free of
// quotes and line breaks, as prepare_upload does.
std::string multipart_body(const std::vector<FormPart>& parts, std::string_view boundary) {
    std::size_t size = 0;
    // The 160 covers a part's fixed header text and content type, which stay under 100 bytes for
    // the parts built here. Reserving the whole size up front avoids copying megabytes of file
    // data as the body grows.
    for (const auto& p : parts) size += p.data.size() + p.name.size() + p.file_name.size() + 160;
    std::string body;
    body.reserve(size + boundary.size() * (parts.size() + 1) + 8);
    for (const auto& p : parts) {
        body += "--";
        body += boundary;
        body += "\r\nContent-Disposition: form-data; name=\"";
        body += p.name;
        body += '"';
        if (!p.file_name.empty()) {
            body += "; filename=\"";
            body += p.file_name;
            body += '"';
        }
        body += "\r\n";
        if (!p.content_type.empty()) {
            body += "Content-Type: ";
            body += p.content_type;
            body += "\r\n";
        }
        // The empty line ends the part's headers and is needed even when there is no content type;
        // without it the data would be read as a header.
        body += "\r\n";
        body += p.data;
        body += "\r\n";
    }
    // The closing delimiter differs from the others by its trailing "--", which marks the end of
    // the form.
    body += "--";
    body += boundary;
    body += "--\r\n";
    return body;
}

// The request is taken by value so that the coroutine frame owns it while the send is awaited; app
// is only referenced and must outlive the task.
base::Task<base::Result<base::Json>> api_upload(context::AppContext& app, UploadRequest request) {
    auto prepared = prepare_upload(request);
    if (!prepared) co_return std::move(prepared).error();
    // The decoded bytes now live in prepared, so the base64 text, a third larger, is released
    // before the body is built.
    request.files.clear();

    // A boundary that occurs inside a part would cut it short; 128 random bits make that a freak event,
    // and then the upload is refused rather than sent broken.
    auto boundary = form_boundary();
    if (!boundary) co_return base::Error::local(texts::upload_prepare_failed, "no random bytes for a boundary");
    for (const auto& part : prepared->parts) {
        if (part.data.find(*boundary) != std::string::npos)
            co_return base::Error::local(texts::upload_prepare_failed, "the boundary occurs in a part");
    }

    std::optional<base::SecretBuffer> token = session::session_token(request.region);
    if (!token) co_return base::Error::session_expired(texts::not_signed_in);
    auto url = api::backend_url(request.region, prepared->path, nullptr);
    if (!url) co_return std::move(url).error();

    http::Request post("POST", std::move(*url));
    post.headers.push_back({"Accept", "application/json"});
    post.headers.push_back({"Content-Type", "multipart/form-data; boundary=" + *boundary});
    post.bearer = std::move(*token);
    // Moving out of an optional leaves it engaged, so the reset is what destroys the moved-from
    // buffer.
    token.reset();
    post.body = multipart_body(prepared->parts, *boundary);
    // The body holds its own copy of the parts; clearing them keeps a second copy from staying in
    // memory during the send.
    prepared->parts.clear();

    auto response = co_await http::http_client().send(app.runtime(), std::move(post));
    if (!response) co_return std::move(response).error();
    if (!ok_status(response->status)) {
        base::Error error = api::error_from_status(response->status, response->body);
        // The kind of the mapped error decides, not the raw status, so this follows whatever
        // error_from_status treats as an expired session.
        if (error.kind == base::ErrorKind::session_expired) api::expire_session(app, request.region);
        co_return error;
    }
    base::Json value = api::answer_json(response->body);
    base::strip_sensitive_fields(value);
    co_return value;
}

// The only dot allowed is the one before the extension, so "..", a query or a further folder
// cannot match: "/api/bugs/42/attachments/a_b-1.png" passes, an id of 11 digits does not. The
// pattern is compiled once, on first use.
bool is_bug_image_path(std::string_view path) {
    static const RE2 pattern(R"(^/api/bugs/[0-9]{1,10}/attachments/[A-Za-z0-9_-]{1,64}\.(png|jpg|jpeg|webp|gif)$)");
    return RE2::FullMatch(path, pattern);
}

base::Task<base::Result<base::Json>> api_image(context::AppContext& app, std::string path) {
    if (!is_bug_image_path(path)) co_return base::Error::invalid(texts::image_not_available);
    std::optional<base::SecretBuffer> token = session::session_token(base::Region::en);
    if (!token) co_return base::Error::session_expired(texts::not_signed_in);
    auto url = api::backend_url(base::Region::en, path, nullptr);
    if (!url) co_return std::move(url).error();

    http::Request get("GET", std::move(*url));
    get.bearer = std::move(*token);
    token.reset();
    auto response = co_await http::http_client().send(app.runtime(), std::move(get));
    if (!response) co_return std::move(response).error();
    if (!ok_status(response->status)) co_return api::error_from_status(response->status, response->body);

    // The bytes decide the type, not the extension in the path: a .png path that delivers JPEG
    // bytes yields image/jpeg. A text page answered with a 2xx status is refused here.
    const FileKind kind = sniff_file_kind(response->body);
    if (kind == FileKind::text || kind == FileKind::binary) co_return base::Error::server(texts::not_an_image);
    co_return base::Json("data:" + std::string(file_kind_content_type(kind)) + ";base64," +
                         encode_base64(response->body));
}

}  // namespace korvi::account
