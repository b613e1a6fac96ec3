/*
 * Stores emitted events for tests to look at, and turns the dispatcher's callback answers into
 * calls that block until the answer arrives.
 */
#include "fakes/test_app.hpp"

#include <future>

namespace korvi::testing {

void EventLog::add(std::string_view target, std::string_view event, const std::string& text) {
    // Parsing with exceptions off turns invalid JSON into a discarded value, and it happens before
    // the lock is taken.
    Emitted e{std::string(target), std::string(event), text, nlohmann::json::parse(text, nullptr, false)};
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(e));
}

std::vector<Emitted> EventLog::all() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<Emitted> EventLog::named(std::string_view event) const {
    std::lock_guard lock(mutex_);
    std::vector<Emitted> out;
    for (const auto& e : events_)
        if (e.event == event) out.push_back(e);
    return out;
}

std::pair<bool, std::string> call_command_text(app::App& app, std::string_view command, nlohmann::json args,
                                               std::string_view window) {
    // Shared because a promise cannot be copied, while a callback held in a std::function must be
    // copyable.
    auto answer = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    auto future = answer->get_future();
    bool registered = app.dispatcher().invoke(
        app, command, std::move(args), [answer](bool ok, std::string text) { answer->set_value({ok, std::move(text)}); },
        window);
    if (!registered) return {false, nlohmann::json("not registered").dump()};
    // There is no time limit here: a registered command that keeps its callback but never calls it
    // blocks the test.
    return future.get();
}

std::pair<bool, nlohmann::json> call_command(app::App& app, std::string_view command, nlohmann::json args,
                                             std::string_view window) {
    auto [ok, text] = call_command_text(app, command, std::move(args), window);
    // Unlike EventLog::add, this parse throws when the answer is not valid JSON.
    return {ok, nlohmann::json::parse(text)};
}

}  // namespace korvi::testing
