/*
 * Connects the interface's commands to the approval list, the decision and the Windows Hello
 * switch. Listing is a synchronous command that works on memory under the list's lock, while the
 * other three are coroutines because they wait for other work. Each coroutine follows one pattern:
 * read the arguments if it takes any, await the operation, then wrap its value or its error in an
 * outcome.
 */
#include "approvals/approvals_commands.hpp"

#include <mutex>

#include "approvals/approval_decide.hpp"
#include "approvals/local_check.hpp"
#include "approvals/open_approvals.hpp"
#include "base/clock.hpp"
#include "context/app_context.hpp"

namespace korvi::approvals {

namespace {

base::Task<bridge::Outcome> decide_command(context::AppContext& app, bridge::Args args) {
    DecideInput input;
    // The chain stops at the first argument that cannot be read, and args.failure() then supplies
    // the answer, so no half-read input reaches approval_decide.
    const bool read = args.region("region", input.region) && args.text("id", input.id) &&
                      args.text("decision", input.decision) && args.opt_u32("number", input.number) &&
                      args.opt_boolean("notMe", input.not_me);
    if (!read) co_return args.failure();
    auto answer = co_await approval_decide(app, std::move(input));
    if (!answer) co_return bridge::Outcome::error(answer.error());
    co_return bridge::Outcome::success(approval_answer_json(*answer));
}

base::Task<bridge::Outcome> hello_status_command(context::AppContext& app, bridge::Args) {
    const platform::HelloAvailability available = co_await check_hello_availability(app);
    co_return bridge::Outcome::success(nlohmann::ordered_json(hello_availability_text(available)));
}

base::Task<bridge::Outcome> hello_set_command(context::AppContext& app, bridge::Args args) {
    bool enabled = false;
    if (!args.boolean("enabled", enabled)) co_return args.failure();
    auto saved = co_await approval_hello_set(app, enabled);
    if (!saved) co_return bridge::Outcome::error(saved.error());
    co_return bridge::Outcome::success(prefs::prefs_json(*saved));
}

}  // namespace

nlohmann::ordered_json approval_list() {
    const std::int64_t now = base::now_unix_ms();
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    auto& open = open_approvals();
    std::lock_guard lock(open.mutex);
    // The sweeper runs at intervals, so a request that has run out can still be in the list and is
    // skipped here. With a deadline of 1'000'000 it is shown at 1'002'999 and left out at
    // 1'003'000, the same boundary as the sweep. A negative clock would become a huge number when
    // cast to unsigned, hence the test before it.
    for (const auto& r : open.list)
        if (now < 0 || r.deadline + deadline_grace_ms > static_cast<std::uint64_t>(now)) out.push_back(approval_request_json(r));
    return out;
}

void register_approvals_commands(context::AppContext& app) {
    auto& d = app.dispatcher();
    d.add_sync("approval_list", [](context::AppContext&, bridge::Args&) { return bridge::Outcome::success(approval_list()); });
    d.add_async("approval_decide", decide_command);
    d.add_async("approval_hello_status", hello_status_command);
    d.add_async("approval_hello_set", hello_set_command);
}

}  // namespace korvi::approvals
