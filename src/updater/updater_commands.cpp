#include "updater/updater_commands.hpp"

#include "base/json_strict.hpp"
#include "bridge/dispatcher.hpp"
#include "context/app_context.hpp"
#include "updater/install.hpp"
#include "updater/update_state.hpp"

namespace korvi::updater {

namespace {

bridge::Outcome state_answer() {
    return bridge::Outcome::success(base::OJson::parse(serialize_update_state(update_state_snapshot())));
}

base::Task<bridge::Outcome> apply_update_command(context::AppContext& app, bridge::Args) {
    base::Error failed = co_await apply_update(app);
    co_return bridge::Outcome::error(failed);
}

}  // namespace

void register_updater_commands(context::AppContext& app) {
    auto& d = app.dispatcher();
    d.add_sync("update_state", [](context::AppContext&, bridge::Args&) { return state_answer(); });
    d.add_sync("check_for_update", [](context::AppContext&, bridge::Args&) {
        // The answer is the state before the woken check: taken first, so the loop cannot get ahead of it.
        auto answer = state_answer();
        update_wake().notify();
        return answer;
    });
    d.add_async("apply_update", apply_update_command);
}

}  // namespace korvi::updater
