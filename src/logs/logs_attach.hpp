#pragma once
// Attaching FiveM's logs to a support ticket: the redacted tails of up to three logs, uploaded as one
// multipart form to the ticket on the region's account portal.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/async.hpp"
#include "base/json_strict.hpp"
#include "base/region.hpp"
#include "base/result.hpp"

namespace korvi::context {
class AppContext;
}

namespace korvi::logs {

struct AttachRequest {
    base::Region region = base::Region::en;
    std::uint32_t ticket_id = 0;
    std::vector<std::string> names;
    std::optional<std::string> message;
};

/// The message part of an attachment: control characters but line feeds dropped, the first 1,000
/// characters kept; "FiveM log files attached from the Korvi launcher" when nothing but white space is
/// left or no message was given. Any thread.
std::string attach_message(const std::optional<std::string>& message);

/// "logs_attach": checks, in this order, the first failure answering: check_log_count; a ticket id of 0
/// (invalid "Pick a ticket"); the region's session (session_expired "Not signed in"); then reads each log
/// (resolve_log_file and read_log_tail, off the task threads) and sends POST
/// "/api/support/<ticket>/attach" with the bearer token, "Accept: application/json" and a form of the
/// "message" part and one "files" part per log, in order ("text/plain", the name as given, the redacted
/// text). Answers {"attached": number of logs} for a 2xx answer; otherwise the URL policy's sentence,
/// the client's transport sentences, local "Could not prepare the upload" or error_from_status's error
/// (the session is kept). The token's copy is wiped whatever the outcome. Runs on: a runtime task.
base::Task<base::Result<base::OJson>> attach_logs(context::AppContext& app, AttachRequest request,
                                                  std::optional<std::filesystem::path> logs_dir);

}  // namespace korvi::logs
