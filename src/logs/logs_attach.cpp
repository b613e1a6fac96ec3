/*
 * Turns chosen logs and a message into one multipart POST, stopping at the first step that fails.
 * attach_logs makes the cheap checks first, takes the session token, has log_parts read the files
 * off the task thread, and only then builds and sends the request. The parts are gathered in
 * memory, message first and logs after it; one unreadable log means that nothing is sent.
 */
#include "logs/logs_attach.hpp"

#include <utility>

#include "account/uploads.hpp"
#include "api/backend_request.hpp"
#include "context/app_context.hpp"
#include "http/http_client.hpp"
#include "logs/log_files.hpp"
#include "logs/logs_listing.hpp"
#include "logs/logs_texts.hpp"
#include "session/session_secrets.hpp"

namespace korvi::logs {

namespace fs = std::filesystem;

namespace {

// The "files" parts of the chosen logs, in order, or the first log's failure.
base::Result<std::vector<account::FormPart>> log_parts(const std::vector<std::string>& names,
                                                       const std::optional<fs::path>& logs_dir) {
    std::vector<account::FormPart> parts;
    parts.reserve(names.size());
    // A name given twice is read twice and makes two parts. The first failure drops the parts
    // already read.
    for (const std::string& name : names) {
        auto path = resolve_log_file(name, logs_dir);
        if (!path) return std::move(path).error();
        auto tail = read_log_tail(*path);
        if (!tail) return std::move(tail).error();
        parts.push_back({"files", name, "text/plain", std::move(tail->text)});
    }
    return parts;
}

}  // namespace

std::string attach_message(const std::optional<std::string>& message) {
    if (message) {
        // A message that cleaning leaves without content falls through to the default, just like a
        // missing one.
        if (auto cleaned = account::clean_form_message(*message)) return std::move(*cleaned);
    }
    return std::string(texts::default_message);
}

base::Task<base::Result<base::OJson>> attach_logs(context::AppContext& app, AttachRequest request,
                                                  std::optional<fs::path> logs_dir) {
    if (auto counted = check_log_count(request.names.size()); !counted) co_return counted.error();
    if (request.ticket_id == 0) co_return base::Error::invalid(texts::pick_ticket);
    // The copy lives in a wiped buffer from here on, whichever way the command ends.
    std::optional<base::SecretBuffer> token = session::session_token(request.region);
    if (!token) co_return base::Error::session_expired(texts::not_signed_in);

    std::vector<account::FormPart> parts;
    parts.push_back({"message", {}, {}, attach_message(request.message)});
    // The lambda borrows both parameters. They live in the coroutine's frame, which outlasts the
    // awaited offload, so neither may be moved from before the read has finished.
    auto work = [&request, &logs_dir] { return log_parts(request.names, logs_dir); };
    auto files = co_await app.runtime().offload(work);
    if (!files) co_return std::move(files).error();
    for (auto& part : *files) parts.push_back(std::move(part));
    files->clear();

    // A boundary inside a part would cut it short: refuse rather than send a broken form.
    auto boundary = account::form_boundary();
    if (!boundary) co_return base::Error::local(texts::prepare_failed, "no random bytes for a boundary");
    // This has to follow the gathering of all parts, because a log's text can hold any character
    // sequence, the boundary included.
    for (const auto& part : parts) {
        if (part.data.find(*boundary) != std::string::npos)
            co_return base::Error::local(texts::prepare_failed, "the boundary occurs in a part");
    }

    auto url = api::backend_url(request.region, "/api/support/" + std::to_string(request.ticket_id) + "/attach",
                                nullptr);
    if (!url) co_return std::move(url).error();

    http::Request post("POST", std::move(*url));
    post.headers.push_back({"Accept", "application/json"});
    post.headers.push_back({"Content-Type", "multipart/form-data; boundary=" + *boundary});
    post.bearer = std::move(*token);
    // Moving from the value leaves the optional engaged; the reset destroys the buffer before the
    // network wait instead of at the coroutine's end.
    token.reset();
    post.body = account::multipart_body(parts, *boundary);
    // The body is complete, so the separate texts are released before the request is sent.
    parts.clear();

    auto response = co_await http::http_client().send(app.runtime(), std::move(post));
    if (!response) co_return std::move(response).error();
    // Anything outside 200 to 299 is an error here, so a 302 fails as a 500 does.
    if (response->status < 200 || response->status > 299)
        co_return api::error_from_status(response->status, response->body);
    base::OJson answer = base::OJson::object();
    answer["attached"] = request.names.size();
    co_return answer;
}

}  // namespace korvi::logs
