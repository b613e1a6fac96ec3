#pragma once
// A stand-in for the chat service's REST API on the loopback HTTPS server, serving only the chat host:
// answers are scripted per method and exact path (the query is not compared), unscripted requests get
// 404, and every request is logged with its request line, headers and body. The printable log masks the
// bearer token, so a failing test never prints a secret.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/https_server.hpp"
#include "integration/account/multipart_parts.hpp"

namespace korvi::testing {

class ChatStandIn {
public:
    ChatStandIn();
    ChatStandIn(const ChatStandIn&) = delete;
    ChatStandIn& operator=(const ChatStandIn&) = delete;

    HttpsServer& server() { return server_; }

    void answer(std::string method, std::string path, ScriptedAnswer answer) {
        server_.route(std::move(method), std::move(path), std::move(answer));
    }
    void answer_json(std::string method, std::string path, const nlohmann::json& body, unsigned status = 200) {
        answer(std::move(method), std::move(path), ScriptedAnswer::json(body.dump(), status));
    }

    /// Answers the co-op ticket route (POST /v1/games/gravlox/ticket) with {"ticket": ticket}.
    void answer_ticket(const std::string& ticket) {
        answer_json("POST", std::string(ticket_path), {{"ticket", ticket}});
    }
    static constexpr std::string_view ticket_path = "/v1/games/gravlox/ticket";

    std::vector<LoggedRequest> requests() const { return server_.requests(); }
    std::vector<LoggedRequest> requests_to(std::string_view path) const { return server_.requests_to(path); }
    void clear_log() { server_.clear_log(); }

    /// The bearer token of `request`; none without an Authorization header of the Bearer scheme.
    static std::optional<std::string> bearer_of(const LoggedRequest& request);
    /// The parts of a multipart/form-data request, read part by part as a server would; none for a
    /// request without such a form or with a broken one.
    static std::optional<std::vector<ReceivedPart>> multipart_parts(const LoggedRequest& request);
    /// The body for a log: JSON with every assertion, token and install hash shown as "***", a multipart
    /// form as its parts' names and sizes, anything else as its size.
    static std::string masked_body(const LoggedRequest& request);

    /// Every request as text: "METHOD target", one "name: value" line per header (the Authorization
    /// value shown as "Bearer ***"), then the masked body; requests separated by a blank line.
    std::string printable_log() const;

private:
    HttpsServer server_;
};

}  // namespace korvi::testing
