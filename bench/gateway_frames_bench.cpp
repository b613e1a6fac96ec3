// Chat gateway frames, measured against a reference run in the same invocation (A B A B, median of 7
// runs each): a recorded mix of one READY and many MESSAGE_CREATE dispatches, each parsed and
// dispatched as a connection does (token guard, parse, sensitive members removed, resume data, event
// store), against nlohmann-json parsing the same bytes. The figure is frames per second over parses per
// second; the goal is no figure below 0.5x.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "chat/gateway_session_frames.hpp"

using nlohmann::json;
namespace chat = korvi::chat;

namespace {

constexpr int runs = 7;
// One timed run handles 20 times the 401 frames, so 8020 frames.
constexpr int rounds = 20;

// Returns serialised frames, the READY first and then 400 messages. The READY is by far the
// largest, with 20 spaces of 25 channels each, so the mix covers one big document and many small
// ones.
std::vector<std::string> corpus() {
    json spaces = json::array();
    for (int s = 0; s < 20; ++s) {
        json channels = json::array();
        // Ids step by 100 per space and a space has 25 channels, so they never collide: space 0
        // holds 900000 to 900024 and space 1 starts at 900100.
        for (int c = 0; c < 25; ++c)
            channels.push_back({{"id", std::to_string(900000 + s * 100 + c)}, {"name", "channel-" + std::to_string(c)},
                                {"type", "text"}, {"position", c}, {"topic", "Talk about the city and its races"}});
        spaces.push_back({{"id", std::to_string(1000 + s)}, {"name", "Space " + std::to_string(s)}, {"kind", "community"},
                          {"channels", channels}});
    }
    json ready = {{"op", 0}, {"t", "READY"}, {"s", 1},
                  {"d", {{"session_id", "sess_0123456789abcdef"},
                         {"user", {{"id", "42"}, {"handle", "@ana"}, {"status_pref", "online"}, {"email", "a@b.c"}}},
                         {"settings", {{"show_activity", true}}},
                         {"spaces", spaces}}}};
    std::vector<std::string> frames{ready.dump()};
    for (int i = 0; i < 400; ++i) {
        // The sequence continues from the READY's 1, so messages carry 2 to 401. They all name
        // channel 900001, which is the second channel of the first space in the READY.
        json message = {{"op", 0}, {"t", "MESSAGE_CREATE"}, {"s", i + 2},
                        {"d", {{"id", std::to_string(5000000 + i)}, {"channel_id", "900001"},
                               {"author", {{"id", "7"}, {"handle", "@marko"}, {"display_name", "Marko"}}},
                               {"content", "See you at the race tonight, bring the blue car " + std::to_string(i)},
                               {"attachments", json::array()}, {"mentions", json::array({"42"})},
                               {"created_at", "2026-01-01T10:00:00.000Z"}}}};
        frames.push_back(message.dump());
    }
    return frames;
}

double seconds_of(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Sorts its own copy and takes the middle element, so the vector needs at least one entry.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    const std::vector<std::string> frames = corpus();
    std::size_t bytes = 0;
    // Size of a single pass over the frames, not multiplied by the rounds; it is only printed.
    for (const auto& f : frames) bytes += f.size();
    // This state, like resume and progress below, is created once and lives through the warm-up
    // and every timed run. Each new round therefore replays the READY and the same sequence
    // numbers into state that earlier rounds have already filled, instead of starting a fresh
    // connection.
    chat::GatewayShared shared(nullptr, std::nullopt);
    chat::ResumeState resume;
    chat::ConnectionProgress progress;
    const std::string token = "tok_abcdefghijklmnopqrstuvwx";
    // One fixed time point serves every call, so the handler gets the same time on each run and
    // the loop spends nothing on reading the clock.
    const auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    volatile std::size_t sink = 0;

    auto dispatch = [&] {
        for (int r = 0; r < rounds; ++r)
            for (const auto& f : frames) {
                const auto action = chat::handle_received_text(shared, resume, progress, token, f, now);
                // Folding the action's kind into the volatile sink keeps the result in use, so the
                // call can't be optimised away.
                sink = sink + static_cast<std::size_t>(action.kind);
            }
    };
    // Parses the same strings in the same order with nothing done to the result, so the gap
    // between the two times is what dispatching costs beyond a bare parse.
    auto parse = [&] {
        for (int r = 0; r < rounds; ++r)
            for (const auto& f : frames) sink = sink + json::parse(f).size();
    };
    // One untimed pass of each side, so that first-use costs such as cold caches and early
    // allocations stay out of the samples.
    dispatch();
    parse();

    std::vector<double> td, tp;
    for (int i = 0; i < runs; ++i) {
        td.push_back(seconds_of(dispatch));
        tp.push_back(seconds_of(parse));
    }
    // Frames per timed run, the same for both sides. It cancels out of the ratio, which equals the
    // parse median over the dispatch median: 40 ms dispatching against 30 ms parsing prints
    // 0.750x.
    const double n = static_cast<double>(rounds) * static_cast<double>(frames.size());
    const double per_second_dispatch = n / median(td);
    const double per_second_parse = n / median(tp);
    std::printf("gateway frames: %zu frames (%zu bytes, READY first), %.0f frames/s parsed and dispatched; reference "
                "(nlohmann-json parsing the same bytes) %.0f parses/s; median of %d runs each, alternating\n",
                frames.size(), bytes, per_second_dispatch, per_second_parse, runs);
    // The goal is only printed for the reader; the exit code is 0 whatever the ratio.
    std::printf("gateway frames ratio: %.3fx (goal >= 0.5x)\n", per_second_dispatch / per_second_parse);
    return 0;
}
