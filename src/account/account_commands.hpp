#pragma once
// The account commands of the interface: "api_login", "api_logout", "open_ucp", "api_upload" and
// "api_image".

#include <vector>

#include "account/uploads.hpp"
#include "bridge/args.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::account {

/// Registers the account commands with the application's dispatcher.
void register_account_commands(context::AppContext& app);

/// Reads "files": an array whose members are {"name", "data"} objects (other members ignored) or
/// two-element arrays [name, data]. A failure is recorded in `args` as the channel's plain text.
bool read_upload_files(bridge::Args& args, std::string_view key, std::vector<UploadFileArg>& out);

}  // namespace korvi::account
