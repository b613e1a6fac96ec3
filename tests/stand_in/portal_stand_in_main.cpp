// korvi-portal-stand-in: the account portals of the three regions on loopback HTTPS, answering from a
// page fixture (the same file the browser tests' mock bridge answers from; see ui/e2e/portal/README.md).
//
//   korvi-portal-stand-in --fixture FILE [--log FILE] [--lifetime SECONDS]
//
// Prints one JSON line, {"port", "ca", "connect": [...]}: "ca" is the test CA to pass to korvi-drive's
// --ca and "connect" the values of its --connect flags (every host the launcher fetches from, then a
// catch-all, all sent here). Each request it receives is written to the log as one JSON line
// {"region", "method", "path", "query", "body", "bearer"} (the password and the token masked; a multipart
// form as {"parts": [...]}, each part's name, file name, type and size, with its text when it is no
// picture). It ends
// when its standard input closes, on SIGINT or SIGTERM, or after its lifetime (600 s by default).
// Test code only: it is built beside korvi-drive and never shipped.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/region.hpp"
#include "fakes/https_server.hpp"
#include "fakes/portal_stand_in.hpp"
#include "integration/account/multipart_parts.hpp"

namespace {

using Json = nlohmann::json;
using korvi::testing::HttpsServer;
using korvi::testing::LoggedRequest;
using korvi::testing::PortalStandIn;
using korvi::testing::ScriptedAnswer;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string form_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

/// The query of a request target as a JSON object of texts.
Json query_of(const std::string& target) {
    Json q = Json::object();
    auto mark = target.find('?');
    if (mark == std::string::npos) return q;
    std::string_view rest = std::string_view(target).substr(mark + 1);
    while (!rest.empty()) {
        auto amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        auto eq = pair.find('=');
        q[form_decode(pair.substr(0, eq))] = eq == std::string_view::npos ? "" : form_decode(pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
    return q;
}

std::optional<std::string> base64_decode(std::string_view text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=') break;
        auto at = alphabet.find(c);
        if (at == std::string::npos) return std::nullopt;
        bits = (bits << 6) | static_cast<unsigned>(at);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xff);
        }
    }
    return out;
}

/// The answer of one fixture entry: JSON, or the bytes of a "data:<type>;base64,<bytes>" text.
ScriptedAnswer answer_of(const Json& entry) {
    const unsigned status = entry.value("status", 200u);
    const Json body = entry.contains("body") ? entry["body"] : Json(nullptr);
    if (body.is_string()) {
        const std::string& text = body.get_ref<const std::string&>();
        auto comma = text.find(";base64,");
        if (text.rfind("data:", 0) == 0 && comma != std::string::npos) {
            if (auto bytes = base64_decode(std::string_view(text).substr(comma + 8))) {
                ScriptedAnswer a;
                a.status = status;
                a.headers.emplace_back("Content-Type", text.substr(5, comma - 5));
                a.body = std::move(*bytes);
                return a;
            }
        }
    }
    if (body.is_null()) {
        ScriptedAnswer a;
        a.status = status;
        return a;
    }
    return ScriptedAnswer::json(body.dump(), status);
}

/// A multipart form as the portal reads it: {"parts": [{"name", "filename", "type", "size", "head", "text"}]}
/// ("filename" and "type" when the part has them; "head" the first 8 bytes in hex; "text" unless the
/// part is an image), or {"unreadable form": size} when it does not parse.
Json form_of(const std::string& content_type, const std::string& body) {
    auto parts = korvi::testing::parse_multipart(content_type, body);
    if (!parts) return Json{{"unreadable form", body.size()}};
    static constexpr char hex[] = "0123456789abcdef";
    Json out = Json::array();
    for (const auto& part : *parts) {
        Json p{{"name", part.name}, {"size", part.data.size()}};
        if (part.file_name) p["filename"] = *part.file_name;
        if (part.content_type) p["type"] = *part.content_type;
        std::string head;
        for (std::size_t i = 0; i < part.data.size() && i < 8; ++i) {
            head += hex[static_cast<unsigned char>(part.data[i]) >> 4];
            head += hex[static_cast<unsigned char>(part.data[i]) & 0xf];
        }
        p["head"] = head;
        if (!part.content_type || part.content_type->rfind("image/", 0) != 0)
            p["text"] = part.data;
        out.push_back(std::move(p));
    }
    return Json{{"parts", std::move(out)}};
}

Json masked_body(const LoggedRequest& request) {
    const std::string& text = request.body;
    if (text.empty()) return nullptr;
    if (auto type = request.headers.find("content-type");
        type != request.headers.end() && type->second.rfind("multipart/form-data;", 0) == 0)
        return form_of(type->second, text);
    Json body = Json::parse(text, nullptr, false);
    if (body.is_discarded()) return "<" + std::to_string(text.size()) + " bytes>";
    if (body.is_object() && body.contains("password")) body["password"] = "***";
    return body;
}

struct Fixture {
    Json entries;
    std::mutex mu;
    std::map<std::string, std::size_t> served;  // matching entries' indices -> answers given
    std::FILE* log = nullptr;

    ScriptedAnswer answer(const LoggedRequest& request) {
        const auto region = PortalStandIn::region_of(request);
        const std::string code = region ? std::string(korvi::base::region_code(*region)) : "";
        const Json query = query_of(request.target);
        std::lock_guard lock(mu);
        if (log) {
            Json line{{"region", region ? Json(code) : Json(nullptr)}, {"method", request.method},
                      {"path", request.path}, {"query", query}, {"body", masked_body(request)},
                      {"bearer", PortalStandIn::bearer_of(request).has_value()}};
            // Bytes that are not UTF-8 in a text part are logged as U+FFFD.
            std::fprintf(log, "%s\n", line.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
            std::fflush(log);
        }
        std::string key;
        std::vector<std::size_t> hits;
        // Entries with a "host" answer that host (a wiki or website of the community); the others the portals.
        const std::string host = request.host.substr(0, request.host.find(':'));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Json& e = entries[i];
            if (e.value("method", "") != request.method || e.value("path", "") != request.path) continue;
            if (e.contains("host") ? e["host"] != host : !region) continue;
            if (e.contains("region") && e["region"] != code) continue;
            if (e.contains("query") && e["query"] != query) continue;
            hits.push_back(i);
            key += std::to_string(i) + ",";
        }
        if (hits.empty()) {
            ScriptedAnswer missing;
            missing.status = 404;
            return missing;
        }
        std::size_t n = served[key]++;
        return answer_of(entries[hits[std::min(n, hits.size() - 1)]]);
    }
};

int usage(const char* why) {
    std::fprintf(stderr, "korvi-portal-stand-in: %s\nusage: korvi-portal-stand-in --fixture FILE [--log FILE] [--lifetime SECONDS]\n", why);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string fixture_path, log_path;
    long lifetime = 600;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) return usage(("missing the value of " + a).c_str());
        if (a == "--fixture") fixture_path = argv[++i];
        else if (a == "--log") log_path = argv[++i];
        else if (a == "--lifetime") lifetime = std::strtol(argv[++i], nullptr, 10);
        else return usage(("unknown flag " + a).c_str());
    }
    if (fixture_path.empty()) return usage("--fixture is required");
    if (lifetime <= 0) return usage("--lifetime takes a positive number of seconds");

    Fixture fixture;
    {
        std::ifstream in(fixture_path);
        std::stringstream text;
        text << in.rdbuf();
        fixture.entries = Json::parse(text.str(), nullptr, false);
        if (!in || !fixture.entries.is_array()) return usage("the fixture must be a JSON list");
    }
    if (!log_path.empty() && !(fixture.log = std::fopen(log_path.c_str(), "a"))) return usage("cannot write the log");

    // Signals are taken by sigwait below, in every thread.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    // Every host the launcher fetches from, so nothing of a run leaves the machine.
    HttpsServer::Options options;
    options.lifetime = std::chrono::seconds(lifetime + 5);
    options.max_connections = 1u << 20;
    HttpsServer server(options);
    server.fallback([&fixture](const LoggedRequest& r) { return fixture.answer(r); });

    Json connect = Json::array();
    for (const auto& [from, to] : server.connect_map()) connect.push_back(from + "=" + to);
    connect.push_back(":=127.0.0.1:" + std::to_string(server.port()));
    std::printf("%s\n", Json{{"port", server.port()}, {"ca", server.ca_file().string()}, {"connect", connect}}.dump().c_str());
    std::fflush(stdout);

    // Standard input closing ends the run when it is a pipe or a terminal (not /dev/null).
    struct stat in_stat{};
    if (fstat(0, &in_stat) == 0 && (S_ISFIFO(in_stat.st_mode) || S_ISSOCK(in_stat.st_mode) || isatty(0))) {
        std::thread([] {
            char buf[256];
            while (read(0, buf, sizeof buf) > 0) {
            }
            kill(getpid(), SIGTERM);
        }).detach();
    }
    alarm(static_cast<unsigned>(lifetime));
    int sig = 0;
    sigwait(&stop, &sig);
    server.stop();
    if (fixture.log) std::fclose(fixture.log);
    std::fflush(stdout);
    _exit(0);
}
