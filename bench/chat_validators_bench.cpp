// Chat body validators, measured against a reference run in the same invocation (A B A B, median of 7
// runs each): every validator of a corpus of valid and refused bodies of the chat routes (the bodies
// already parsed), against nlohmann-json parsing the same bytes. The figure is validations per second
// over parses per second; the goal is no figure below 0.5x.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "chat/chat_routes.hpp"

using korvi::chat::RouteSpec;
using nlohmann::json;

namespace {

// An odd count gives the median one true middle sample: of 7 sorted times it is v[3].
constexpr int runs = 7;
// One timed run makes 200 passes over the 15 corpus rows, so 3000 calls, which keeps the clock
// readings a tiny part of the measured time.
constexpr int rounds = 200;

struct Sample {
    // Borrowed from the route lookup, not owned. Each corpus name has to resolve to a route,
    // because the timed loops dereference this pointer as it is.
    const RouteSpec* route;
    std::string text;
    json body;
};

// Asks the first lookup and falls back to the internal one, so a name known to both gets the route
// from find_route. The result is null when neither knows the name.
const RouteSpec* route_named(const char* name) {
    const RouteSpec* r = korvi::chat::find_route(name);
    return r ? r : korvi::chat::find_internal_route(name);
}

// Builds each row as text first and derives the parsed body from it, so both sides of the
// measurement work on the same bytes. Small literal bodies sit next to large generated ones (200
// positions, 300 channel entries, 1500 friends), so that the cost of long arrays and objects
// counts too.
std::vector<Sample> corpus() {
    const std::string sdp = "v=0\r\no=- 4611731400430051336 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n" +
                            std::string(1500, 'a') + "\r\n";
    std::string positions = "[";
    // The comma goes before each element except the first, so the text begins
    // [{"id":"1000","position":0},{"id":"1001","position":1} and needs no trimming at the end.
    for (int i = 0; i < 200; ++i) positions += (i ? "," : "") + json({{"id", std::to_string(1000 + i)}, {"position", i}}).dump();
    positions += "]";
    json channels = json::object();
    for (int i = 0; i < 300; ++i) channels[std::to_string(5000 + i)] = {{"level", "mentions"}, {"muted_until", nullptr}};
    json friends = json::array();
    // Distinct ascending numbers, from 7 to 10500.
    for (int i = 1; i <= 1500; ++i) friends.push_back(i * 7);

    const std::pair<const char*, std::string> rows[] = {
        {"messages.create", R"({"content":"Hello there, see you at the race tonight?","nonce":"abc123","reply_to":"123456789012345678","attachment_ids":["1","2","3"]})"},
        {"messages.create", R"({"nonce":"abc"})"},  // refused: nothing to send
        {"messages.update", R"({"content":")" + std::string(1900, 'x') + R"("})"},
        {"users.me.update", R"({"display_name":"Ana B","handle":"@ana_b","bio":"Racing on KorviRP","locale":"bs"})"},
        {"users.me.update", R"({"display_name":"Ana","colour":"red"})"},  // refused: unknown member
        {"users.me.settings.update", json({{"dm_policy", "friends"}, {"notify", {{"previews", true}, {"channels", channels}}}}).dump()},
        {"channels.positions", positions},
        {"channels.create", R"({"type":"text","name":"general","topic":"Talk","overwrites":[{"target_type":"role","target_id":"1","allow":"1024","deny":"0"},{"target_type":"user","target_id":"2","allow":"0","deny":"2048"}]})"},
        {"rtc.publish", json({{"sdp", sdp}, {"tracks", {{{"mid", "0"}, {"kind", "audio"}}, {{"mid", "1"}, {"kind", "camera"}}}}}).dump()},
        {"reports.create", R"({"target":{"type":"message","id":"99"},"reason":"spam","details":"Links to a scam site"})"},
        {"mod.sanctions.create", R"({"user_id":"5","scope":"space","type":"ban","reason":"r"})"},  // refused: no space
        {"relationships.import", json({{"region", "en"}, {"friends", friends}, {"pending_in", json::array()}, {"pending_out", json::array()}, {"blocked", json::array({3, 4})}}).dump()},
        {"crashes.report", R"({"guid":"0a1b2c3d-4e5f","signature":"GTA5.exe+1a2b3c","region":"vo","game_build":"3095","launcher_version":"0.21.2","hints":["gpu","mods"],"crashed_at":"2026-01-01T10:00:00.123+01:00"})"},
        {"session.create", R"({"assertions":["abcdefgh.ijklmnopqrstuvwxyz.ABCDEFGH_-12345678"],"install_hash":")" + std::string(64, 'a') + R"("})"},
        {"live.donate", R"({"region":"vo","amount":50,"message":"Good luck!"})"},
    };
    std::vector<Sample> out;
    // A row that is not well-formed JSON throws here, before anything is timed. The refused rows
    // must therefore still parse; only their content may break a route's rules.
    for (const auto& [name, text] : rows) out.push_back({route_named(name), text, json::parse(text)});
    return out;
}

double seconds_of(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Takes the vector by value, so sorting leaves the caller's run order alone. The input must not be
// empty; an even count would give the upper of the two middle values.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    const std::vector<Sample> samples = corpus();
    std::size_t refused = 0;
    // A validator returns an engaged optional for a body it refuses, so has_value() adds 1 per
    // refusal.
    for (const Sample& s : samples) refused += s.route->validator(s.body).has_value();
    // Volatile makes every store observable, so the optimiser can't drop the loops whose results
    // nothing else uses.
    volatile std::size_t sink = 0;

    auto validate = [&] {
        for (int r = 0; r < rounds; ++r)
            for (const Sample& s : samples) sink = sink + s.route->validator(s.body).has_value();
    };
    // Each parsed value is a temporary, so the reference time covers freeing the document as well
    // as building it.
    auto parse = [&] {
        for (int r = 0; r < rounds; ++r)
            for (const Sample& s : samples) sink = sink + json::parse(s.text).size();
    };
    validate();  // compiles the patterns and warms the caches
    parse();

    std::vector<double> tv, tp;
    // Taking turns spreads slow drift, such as a change of CPU frequency, over both sides instead
    // of loading it on one.
    for (int i = 0; i < runs; ++i) {
        tv.push_back(seconds_of(validate));
        tp.push_back(seconds_of(parse));
    }
    // Both rates share this n, so the ratio comes down to the parse median over the validate
    // median: 2 ms validating against 3 ms parsing prints 1.500x.
    const double n = static_cast<double>(rounds) * static_cast<double>(samples.size());
    const double per_second_validate = n / median(tv);
    const double per_second_parse = n / median(tp);
    std::printf("chat validators: %zu bodies (%zu refused), %.0f validations/s; reference (nlohmann-json parsing the "
                "same bytes) %.0f parses/s; median of %d runs each, alternating\n",
                samples.size(), refused, per_second_validate, per_second_parse, runs);
    std::printf("chat validators ratio: %.3fx (goal >= 0.5x)\n", per_second_validate / per_second_parse);
    return 0;
}
