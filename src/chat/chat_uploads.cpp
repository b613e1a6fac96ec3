/*
 * Takes a file as base64 text, tells from its bytes what it is, and posts it to the chat service
 * as a multipart form. korvichat_upload checks first and decodes only text whose length has
 * passed; the sniffed kind then picks the size limit, the content type and the accepted
 * extensions. create_upload builds and sends the form, reading the chat session afresh for each
 * attempt so that a renewed one is used on the retry. Both coroutines hold the file's bytes in
 * strings of their own and wipe them on every way out.
 */
#include "chat/chat_uploads.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include <re2/re2.h>

#include "account/upload_file.hpp"
#include "account/uploads.hpp"
#include "base/secret.hpp"
#include "base/sensitive.hpp"
#include "base/text_helpers.hpp"
#include "base/utf8.hpp"
#include "chat/chat_gate.hpp"
#include "chat/chat_session.hpp"
#include "chat/chat_sign_in.hpp"
#include "chat/chat_texts.hpp"
#include "config/app_config.hpp"
#include "context/app_context.hpp"
#include "http/http_client.hpp"

namespace korvi::chat {

namespace {

constexpr std::size_t max_name_chars = 255;
// Counts characters that were kept, not bytes: 80 letters of four bytes each give a stem of 320
// bytes.
constexpr std::size_t max_stem_chars = 80;
constexpr std::size_t text_window = 65'536;
constexpr std::size_t bytes_per_second = 200'000;

// Written in lower case without the dot, as check_upload_name compares them. The array size must
// equal the number of entries: a spare slot would be an empty text, which equals the extension of
// a name without a dot, and such names would be refused.
constexpr std::array<std::string_view, 35> blocked_extensions{
    "exe", "dll", "msi", "bat", "cmd",  "ps1",  "vbs",  "vbe",  "js",   "jse",   "jar", "scr",
    "lnk", "iso", "img", "apk", "com",  "pif",  "hta",  "msc",  "reg",  "wsf",   "cpl", "sys",
    "docm", "xlsm", "pptm", "dotm", "xltm", "html", "htm", "xhtml", "svg", "svgz", "sh"};

struct KindInfo {
    std::string_view content_type;
    std::array<std::string_view, 4> extensions;  // the first is the default; empty entries end the list
};
// Indexed by the numeric value of ChatFileKind, so the rows must keep the order of the
// enumerators: pdf is 4 and finds the fifth row. A new kind needs its row at the same place.
constexpr std::array<KindInfo, 8> kinds{{
    {"image/png", {"png"}},
    {"image/jpeg", {"jpg", "jpeg"}},
    {"image/gif", {"gif"}},
    {"image/webp", {"webp"}},
    {"application/pdf", {"pdf"}},
    {"text/plain", {"txt", "log", "json", "csv"}},
    {"application/zip", {"zip"}},
    {"application/x-7z-compressed", {"7z"}},
}};

const KindInfo& info(ChatFileKind kind) { return kinds[static_cast<std::size_t>(kind)]; }

// Relies on the image kinds being declared first, with webp the last of them. An image kind added
// after webp would get the limits of other files until this bound moves.
bool is_image(ChatFileKind kind) { return static_cast<std::uint8_t>(kind) <= static_cast<std::uint8_t>(ChatFileKind::webp); }

// substr stops at the end of the text, so input shorter than the signature compares unequal
// instead of failing.
bool starts_with(std::string_view bytes, std::string_view sig) { return bytes.substr(0, sig.size()) == sig; }

// Letters and numerals of every script, by Unicode category (letters, letter numerals, all numerals).
const RE2& letter_or_numeral() {
    // Compiled once, on the first call, and shared afterwards. The pattern is fixed, so a failure
    // to compile is a fault in the program and not in the input, hence the abort.
    static const RE2 re(R"([\p{L}\p{N}])");
    if (!re.ok()) {
        std::fputs("static regex\n", stderr);
        std::abort();
    }
    return re;
}

// Decides ASCII by hand and asks the regex only about other characters, encoded as UTF-8 because
// RE2 matches bytes of UTF-8. The dot is not kept, and neither are combining marks: an "e"
// followed by U+0301 leaves just the "e".
bool keep_in_stem(char32_t cp) {
    if (cp < 0x80) {
        const char c = static_cast<char>(cp);
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '(' ||
               c == ')' || c == '-' || c == '_';
    }
    std::string one;
    base::append_utf8(one, cp);
    return RE2::FullMatch(one, letter_or_numeral());
}

std::string lower_ascii(std::string_view s) {
    // Changes only the bytes A to Z, whatever the locale, so multi-byte UTF-8 characters come
    // through intact.
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A media type: a token, "/", a token (RFC 9110 token characters).
bool is_media_type(std::string_view type) {
    auto token_char = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    };
    // Finds the first slash; a second one fails below because "/" is no token character.
    // Parameters fail too: "text/plain; charset=utf-8" is refused at the ";". Line breaks are
    // refused the same way.
    const std::size_t slash = type.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == type.size()) return false;
    for (std::size_t i = 0; i < type.size(); ++i)
        if (i != slash && !token_char(type[i])) return false;
    return true;
}

// `text` when it is valid UTF-8; with `cut_allowed`, a character cut by the end of the text (its lead
// byte in the last three bytes, only continuation bytes after it) is left out. None otherwise.
std::optional<std::string_view> utf8_prefix(std::string_view text, bool cut_allowed) {
    if (base::is_valid_utf8(text)) return text;
    if (!cut_allowed) return std::nullopt;
    // A UTF-8 character has at most four bytes, so one that was cut leaves at most three here.
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const std::size_t at = text.size() - back;
        const auto b = static_cast<unsigned char>(text[at]);
        if ((b & 0xC0) == 0x80) continue;  // a continuation byte: the lead is further back
        // The lead byte tells the full length. For a text ending in E2 82, the lead is found at
        // back = 2 with length 3, so one byte is missing and both are dropped.
        const std::size_t len = (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        if (len <= back) return std::nullopt;  // not a lead byte, or a whole character that was invalid
        const std::string_view head = text.substr(0, at);
        // The head is checked again because the text may also be broken further forward, which a
        // cut end does not excuse.
        if (base::is_valid_utf8(head)) return head;
        return std::nullopt;
    }
    return std::nullopt;
}

ChatError invalid(std::string_view message) { return ChatError::invalid(message); }

}  // namespace

std::string_view upload_purpose_text(UploadPurpose purpose) noexcept {
    // The enumerator's value is the index, so the names in the vocabulary must stand in the
    // enumerators' order.
    return bridge::chat_upload_purpose_names[static_cast<std::size_t>(purpose)];
}

std::string_view chat_file_content_type(ChatFileKind kind) noexcept { return info(kind).content_type; }

bool is_plain_text(std::string_view bytes) {
    // Tested first because "MZ" is two ordinary letters that the checks below would accept. The
    // ELF literal is split since "E" is a hex digit and would otherwise be read as part of the \x
    // escape.
    if (starts_with(bytes, "MZ") || starts_with(bytes, "\x7F" "ELF")) return false;
    const std::string_view window = bytes.substr(0, text_window);
    // Only a file that fills the window may end within a character; in a shorter one a broken end
    // makes the text invalid.
    auto text = utf8_prefix(window, bytes.size() >= text_window);
    if (!text) return false;
    std::size_t i = 0;
    while (i < text->size()) {
        const char32_t cp = base::next_code_point(*text, i);
        if (cp == U'\t' || cp == U'\n' || cp == U'\f' || cp == U'\r') continue;
        // Refuses the remaining C0 controls, among them NUL, which many binary files contain, and
        // also DEL and the C1 range.
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
    }
    i = 0;
    while (i < text->size()) {
        // Decodes from a copy of the index, so that i moves on only once the character is known to
        // be skipped.
        std::size_t at = i;
        const char32_t cp = base::next_code_point(*text, at);
        if (cp != 0xFEFF) break;
        i = at;
    }
    while (i < text->size()) {
        std::size_t at = i;
        const char32_t cp = base::next_code_point(*text, at);
        // The first visible character decides: "  <svg" is refused as markup, while "a < b"
        // passes. Text with nothing but white space reaches the end and counts as plain.
        if (!base::is_white_space(cp)) return cp != U'<';
        i = at;
    }
    return true;
}

std::optional<ChatFileKind> sniff_chat_file(std::string_view b) {
    // The signatures come before the text test because some are plain ASCII: a file starting with
    // "%PDF-" or "GIF89a" could otherwise pass as text.
    if (starts_with(b, "\x89PNG\r\n\x1A\n")) return ChatFileKind::png;
    if (starts_with(b, "\xFF\xD8\xFF")) return ChatFileKind::jpeg;
    if (starts_with(b, "GIF87a") || starts_with(b, "GIF89a")) return ChatFileKind::gif;
    // Bytes 4 to 7 hold the RIFF size and are not compared. The length test must come first, since
    // substr(8, 4) throws on input shorter than 8 bytes.
    if (b.size() >= 12 && starts_with(b, "RIFF") && b.substr(8, 4) == "WEBP") return ChatFileKind::webp;
    if (starts_with(b, "%PDF-")) return ChatFileKind::pdf;
    // The second signature is that of an archive without entries. Documents built on zip match the
    // first, so a .docx file is a zip here and check_upload_name renames "report.docx" to
    // "report.zip".
    if (starts_with(b, std::string_view("PK\x03\x04", 4)) || starts_with(b, std::string_view("PK\x05\x06", 4)))
        return ChatFileKind::zip;
    if (starts_with(b, std::string_view("7z\xBC\xAF\x27\x1C", 6))) return ChatFileKind::seven_z;
    if (is_plain_text(b)) return ChatFileKind::text;
    return std::nullopt;
}

ChatResult<std::string> check_upload_name(std::string_view name, ChatFileKind kind) {
    // Both separators count on every platform, so a Windows path and a Unix path are each reduced
    // to the last component.
    const std::size_t sep = name.find_last_of("/\\");
    const std::string_view last = sep == std::string_view::npos ? name : name.substr(sep + 1);
    const std::size_t dot = last.rfind('.');
    const std::string_view stem = dot == std::string_view::npos ? last : last.substr(0, dot);
    const std::string ext = dot == std::string_view::npos ? std::string() : lower_ascii(last.substr(dot + 1));
    // Only the part after the last dot is compared. In "setup.exe.txt" that is "txt"; the earlier
    // dot is dropped from the stem, which gives "setupexe.txt".
    if (std::find(blocked_extensions.begin(), blocked_extensions.end(), ext) != blocked_extensions.end())
        return invalid(texts::blocked_kind);

    std::string kept;
    std::size_t count = 0;
    std::size_t i = 0;
    // Needs valid UTF-8, which korvichat_upload has checked; cutting at an ASCII slash or dot
    // keeps it valid. Dropped characters do not use up the 80.
    while (i < stem.size() && count < max_stem_chars) {
        const char32_t cp = base::next_code_point(stem, i);
        if (!keep_in_stem(cp)) continue;
        base::append_utf8(kept, cp);
        ++count;
    }
    // Trims after filtering, because removed characters can leave spaces at the ends: "# plan #"
    // is kept as " plan " and becomes "plan".
    const std::size_t first = kept.find_first_not_of(' ');
    kept = first == std::string::npos ? std::string() : kept.substr(first, kept.find_last_not_of(' ') - first + 1);
    if (kept.empty()) kept = "file";

    const auto& accepted = info(kind).extensions;
    // The empty test matters because unused slots in the kind's row are empty texts: without it
    // "photo" would match one and become "photo." instead of "photo.png". For a jpeg, "a.jpeg"
    // keeps its extension, while a png of that name becomes "a.png".
    const bool keep_ext = !ext.empty() && std::find(accepted.begin(), accepted.end(), ext) != accepted.end();
    return kept + "." + (keep_ext ? ext : std::string(accepted[0]));
}

std::chrono::seconds upload_timeout(std::size_t bytes) {
    // The division drops fractions. The 180 seconds hold until 36,000,000 bytes, so a file within
    // max_file_bytes gets exactly 180.
    return std::chrono::seconds(std::max<std::size_t>(180, bytes / bytes_per_second));
}

base::Task<ChatResult<base::Json>> create_upload(context::AppContext& app, std::string name, std::string bytes,
                                                 std::string content_type, std::optional<std::string> channel_id,
                                                 UploadPurpose purpose) {
    // Refers to the parameter, which lives in the coroutine frame, so the wipe runs at each
    // co_return and also if the coroutine is destroyed while it waits.
    struct Wipe {
        std::string& s;
        ~Wipe() { base::wipe_string(s); }
    } wipe_bytes{bytes};

    const RouteSpec* route = find_internal_route("uploads.create");
    if (!route) co_return invalid(texts::uploads_unavailable);
    auto url = route_url(route->path, {});
    if (!url) co_return std::move(url).error();

    // Set once and never cleared, which limits the loop to two sends.
    bool repaired = false;
    for (;;) {
        auto current = current_chat_session();
        if (!current) co_return ChatError::make(base::ErrorKind::session_expired, texts::not_signed_in);

        // Built anew in each round, since the previous round wiped its parts after making the
        // body.
        std::vector<account::FormPart> parts;
        parts.push_back({"purpose", "", "", std::string(upload_purpose_text(purpose))});
        if (!is_media_type(content_type)) co_return ChatError::make(base::ErrorKind::local, texts::prepare_upload_failed);
        parts.push_back({"file", name, content_type, bytes});
        if (channel_id) parts.push_back({"channel_id", "", "", *channel_id});
        auto boundary = account::form_boundary();
        // Starts true when no boundary could be made, and the short circuit then keeps *boundary
        // from being read. A boundary found inside a part's data would end that part early, so
        // nothing is sent in that case.
        bool clash = !boundary;
        for (const auto& p : parts) clash = clash || p.data.find(*boundary) != std::string::npos;
        if (clash) co_return ChatError::make(base::ErrorKind::local, texts::prepare_upload_failed);

        http::Request post("POST", *url);
        post.headers.push_back({"Accept", "application/json"});
        post.headers.push_back({"X-Korvi-Client", "launcher/" + std::string(config::app_version)});
        post.headers.push_back({"Content-Type", "multipart/form-data; boundary=" + *boundary});
        post.bearer = base::SecretBuffer(current->session->token());
        post.body = account::multipart_body(parts, *boundary);
        // The parts hold a second copy of the file, which is wiped before the wait for the
        // network. The original in bytes has to stay for a possible second send.
        for (auto& p : parts) base::wipe_string(p.data);
        parts.clear();
        post.total_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(upload_timeout(bytes.size()));

        auto response = co_await http::http_client().send(app.runtime(), std::move(post));
        // Noted before the session is let go: it tells ensure_chat_session which session the 401
        // belongs to.
        const std::uint64_t generation = current->generation;
        current.reset();
        ChatResult<base::Json> result = response ? parse_answer(response->status, response->body,
                                                                http::retry_after_ms(response->headers))
                                                 : ChatResult<base::Json>(ChatError::from(response.error()));
        if (result) {
            base::strip_sensitive_fields(*result);
            co_return result;
        }
        // When the repair fails, control falls through and the caller gets the first 401 itself. A
        // second 401 is returned without another repair.
        if (result.error().status == 401 && !repaired) {
            repaired = true;
            if (co_await ensure_chat_session(app, generation)) continue;
        }
        co_return result;
    }
}

base::Task<ChatResult<base::Json>> korvichat_upload(context::AppContext& app, std::string name, std::string data,
                                                    UploadPurpose purpose, std::optional<std::string> channel_id) {
    struct Wipe {
        std::string& s;
        ~Wipe() { base::wipe_string(s); }
    } wipe_data{data};

    if (channel_id && !base::parse_snowflake(*channel_id)) co_return invalid(texts::bad_channel);
    // Validity is tested first, because the character count and the later decoding of the name
    // work on characters. The limit of 255 is therefore in characters, not bytes.
    if (!base::is_valid_utf8(name) || base::char_count(name) > max_name_chars || base::has_control_char(name))
        co_return invalid(texts::bad_file_name);
    // Tested on the base64 text, so oversized input is refused before memory is spent on decoding
    // it. The limit is slightly loose: 34,952,540 characters can decode to 26,214,405 bytes, so
    // the exact limits below are still needed.
    if (data.size() > max_upload_base64) co_return invalid(texts::upload_too_large);
    auto decoded = account::decode_base64(data);
    if (!decoded) co_return invalid(texts::unreadable_file);
    // Declared after decoded and so destroyed before it, while the string still exists. On success
    // the bytes have been moved into create_upload, which wipes them itself.
    struct WipeDecoded {
        std::string& s;
        ~WipeDecoded() { base::wipe_string(s); }
    } wipe_decoded{*decoded};
    if (decoded->empty()) co_return invalid(texts::empty_file);

    const auto kind = sniff_chat_file(*decoded);
    if (!kind) co_return invalid(texts::unsupported_kind);
    if (is_image(*kind)) {
        if (decoded->size() > max_image_bytes) co_return invalid(texts::image_too_large);
    } else {
        // The purpose is tested before the size, so a large pdf sent as an avatar is answered with
        // the images-only sentence.
        if (purpose != UploadPurpose::attachment) co_return invalid(texts::images_only);
        if (decoded->size() > max_file_bytes) co_return invalid(texts::file_too_large);
    }
    auto safe = check_upload_name(name, *kind);
    if (!safe) co_return std::move(safe).error();

    // The content type comes from the sniffed kind, never from the name or the caller.
    co_return co_await create_upload(app, std::move(*safe), std::move(*decoded), std::string(chat_file_content_type(*kind)),
                                     std::move(channel_id), purpose);
}

}  // namespace korvi::chat
