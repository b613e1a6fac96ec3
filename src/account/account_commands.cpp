/*
 * Turns the interface's account calls into calls of the account functions. Each handler is a
 * coroutine that owns its Args: it reads them, stops with the recorded failure if one does not
 * fit, awaits the operation and wraps what comes back in an Outcome. Uploaded files go through
 * read_upload_files, since each may arrive as an object or as a pair. The login handler also
 * overwrites the plain password texts it was given once a SecretBuffer has been made from them.
 */
#include "account/account_commands.hpp"

#include <utility>

#include "account/sign_in.hpp"
#include "account/web_ticket.hpp"
#include "context/app_context.hpp"
#include "base/json_strict.hpp"
#include "base/secret.hpp"

namespace korvi::account {

namespace {

constexpr std::string_view upload_file_struct = "struct UploadFile";

// Reads one file; the failure text otherwise.
std::optional<std::string> read_upload_file(const base::Json& v, UploadFileArg& out) {
    // The pair is positional, name then data. An array of three fails with "invalid length 3,
    // expected struct UploadFile with 2 elements".
    if (v.is_array()) {
        if (v.size() != 2)
            return "invalid length " + std::to_string(v.size()) + ", expected " + std::string(upload_file_struct) +
                   " with 2 elements";
        if (auto e = base::read_string(v[0], out.name)) return e;
        return base::read_string(v[1], out.data);
    }
    if (!v.is_object()) return base::invalid_type_text(v, upload_file_struct);
    // The order decides the message: an object lacking both members is reported as missing name.
    for (const char* field : {"name", "data"}) {
        auto it = v.find(field);
        if (it == v.end()) return base::missing_field_text(field);
        if (auto e = base::read_string(*it, std::string_view(field) == "name" ? out.name : out.data)) return e;
    }
    return std::nullopt;
}

// The password member of the call's own copy of its arguments, wiped once it has been read.
void wipe_password_argument(bridge::Args& args) {
    // The arguments object belongs to this call alone; only its password text is overwritten.
    auto& payload = const_cast<base::Json&>(args.payload());
    if (!payload.is_object()) return;
    auto it = payload.find("password");
    // A password of another type is left alone; the read has failed on it already.
    if (it != payload.end() && it->is_string()) base::wipe_string(it->get_ref<std::string&>());
}

base::Task<bridge::Outcome> login_command(context::AppContext& app, bridge::Args args) {
    LoginInput input;
    std::string password;
    // The chain stops at the first argument that does not fit, so the later ones are not read.
    const bool read = args.region("region", input.region) && args.text("identifier", input.identifier) &&
                      args.text("password", password) && args.opt_text("twofa", input.twofa);
    input.password = base::SecretBuffer(password);
    base::wipe_string(password);
    wipe_password_argument(args);
    // Tested only after the wiping, because a bad twofa fails the read when the password has
    // already been copied.
    if (!read) co_return args.failure();
    auto answer = co_await api_login(app, std::move(input));
    if (!answer) co_return bridge::Outcome::error(answer.error());
    co_return bridge::Outcome::success(*answer);
}

base::Task<bridge::Outcome> logout_command(context::AppContext& app, bridge::Args args) {
    base::Region region{};
    if (!args.region("region", region)) co_return args.failure();
    // Signing out has no error answer; whether the server ended the session is told by "revoked"
    // in the result.
    co_return bridge::Outcome::success(co_await api_logout(app, region));
}

base::Task<bridge::Outcome> open_ucp_command(context::AppContext& app, bridge::Args args) {
    base::Region region{};
    bridge::UcpPage page{};
    if (!args.region("region", region) || !args.vocab("page", bridge::ucp_page_names, page)) co_return args.failure();
    auto signed_in = co_await open_ucp(app, region, page);
    // This tests whether the call worked; the value inside is what the interface receives as
    // signedIn.
    if (!signed_in) co_return bridge::Outcome::error(signed_in.error());
    base::OJson answer = base::OJson::object();
    answer["signedIn"] = *signed_in;
    co_return bridge::Outcome::success(std::move(answer));
}

base::Task<bridge::Outcome> upload_command(context::AppContext& app, bridge::Args args) {
    UploadRequest request;
    // Arguments in their fixed order: region, target, id, files, message, kind.
    if (!args.region("region", request.region) ||
        !args.vocab("target", bridge::upload_target_names, request.target) || !args.opt_u32("id", request.id) ||
        !read_upload_files(args, "files", request.files) || !args.opt_text("message", request.message) ||
        !args.opt_text("kind", request.kind)) {
        co_return args.failure();
    }
    auto answer = co_await api_upload(app, std::move(request));
    if (!answer) co_return bridge::Outcome::error(answer.error());
    co_return bridge::Outcome::success(*answer);
}

base::Task<bridge::Outcome> image_command(context::AppContext& app, bridge::Args args) {
    std::string path;
    if (!args.text("path", path)) co_return args.failure();
    auto answer = co_await api_image(app, std::move(path));
    if (!answer) co_return bridge::Outcome::error(answer.error());
    co_return bridge::Outcome::success(*answer);
}

}  // namespace

// Stops at the first bad member, so after a failure out may still hold the files read before it.
// An empty array is accepted and gives no files; a limit on their number is not checked here.
bool read_upload_files(bridge::Args& args, std::string_view key, std::vector<UploadFileArg>& out) {
    out.clear();
    const base::Json* v = args.require(key);
    if (!v) return false;
    if (!v->is_array()) return args.fail(key, base::invalid_type_text(*v, "a sequence"));
    out.reserve(v->size());
    for (const auto& member : *v) {
        UploadFileArg file;
        // The failure is recorded under the key of the whole list and does not tell which member
        // was bad.
        if (auto e = read_upload_file(member, file)) return args.fail(key, *e);
        out.push_back(std::move(file));
    }
    return true;
}

void register_account_commands(context::AppContext& app) {
    auto& d = app.dispatcher();
    d.add_async("api_login", login_command);
    d.add_async("api_logout", logout_command);
    d.add_async("open_ucp", open_ucp_command);
    d.add_async("api_upload", upload_command);
    d.add_async("api_image", image_command);
}

}  // namespace korvi::account
