#include "updater/install.hpp"

#include "base/clock.hpp"
#include "base/log.hpp"
#include "channels/presence_channel.hpp"
#include "config/app_config.hpp"
#include "context/app_context.hpp"
#include "device/install_id.hpp"
#include "base/game_running.hpp"
#include "updater/installer_runner.hpp"
#include "updater/staging.hpp"
#include "updater/update_facility.hpp"
#include "updater/update_state.hpp"
#include "updater/updater_texts.hpp"

namespace korvi::updater {

std::function<void()> before_exit_hook(context::AppContext& app) {
    return [&app] {
        channels::stop_presence();
        app.emit("update:installing", nullptr);
    };
}

base::Task<std::string> install_staged_update(context::AppContext& app) {
    if (base::game_running()) co_return std::string(texts::close_fivem);
    auto staged = staged_update();
    if (!staged) co_return std::string(texts::nothing_ready);
    change_update_state([](UpdateState& s) { s.phase = UpdatePhase::installing; });
    emit_update_state(app);

    UpdaterSettings settings;
    for (auto e : config::update_endpoints) settings.endpoints.emplace_back(e);
    std::unique_ptr<Updater> updater;
    if (auto failed = Updater::build(app, std::move(settings), device::install_id(app), std::chrono::seconds(60),
                                     before_exit_hook(app), updater))
        co_return failed->text;
    // The bytes were verified when they were staged and are installed as they are.
    auto failure = co_await updater->install(std::move(staged->release), std::move(staged->bytes));
    if (failure) co_return *failure;

    // The installer ran but the process goes on: start the launcher again.
    channels::stop_presence();
    restart_by_reexec(app.options().argv);
    co_return std::string(texts::installer_not_started);
}

base::Task<base::Error> apply_update(context::AppContext& app) {
    if (base::game_running()) co_return base::Error::server(texts::close_fivem);
    const UpdatePhase before = update_state_snapshot().phase;
    std::string failure;
    if (!has_staged_update()) {
        if (update_busy().exchange(true)) co_return base::Error::server(texts::still_downloading);
        StageResult result = co_await check_and_stage_update(app);
        update_busy() = false;
        if (auto* text = std::get_if<std::string>(&result)) {
            failure = *text;
        } else if (!std::get<bool>(result)) {
            failure = std::string(texts::no_update);
        }
    }
    if (failure.empty()) failure = co_await install_staged_update(app);

    // A failed attempt must not leave the interface on a phase that disables "Check now" or hides the
    // staged update: a phase the attempt stopped in goes back.
    const bool staged = has_staged_update();
    change_update_state([&](UpdateState& s) {
        bool stopped_midway = s.phase == UpdatePhase::checking || s.phase == UpdatePhase::downloading ||
                              s.phase == UpdatePhase::installing;
        if (stopped_midway) s.phase = staged ? UpdatePhase::ready : before;
    });
    emit_update_state(app);
    co_return base::Error::server(failure);
}

}  // namespace korvi::updater
