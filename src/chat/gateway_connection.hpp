#pragma once
// One connection to the chat gateway over a TLS websocket, from the TCP connect to its ending: the
// upgrade, HELLO, IDENTIFY or RESUME, the heartbeat, the received frames and the outbound commands.
// It never retries and never waits to reconnect; it ends with exactly one ConnectionOutcome, which the
// supervisor turns into the next step. Every time limit runs on the core's clock.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/async.hpp"
#include "base/async_sync.hpp"
#include "chat/chat_session.hpp"
#include "chat/gateway_outcomes.hpp"
#include "chat/gateway_shared.hpp"
#include "chat/gateway_supervisor.hpp"

#include "netcheck/name_lookup.hpp"

namespace boost::asio::ssl {
class context;
}

namespace korvi::context {
class AppContext;
}

namespace korvi::chat {

/// Where the gateway listens.
struct GatewayEndpoint {
    std::string host;
    std::uint16_t port = 443;
};

/// The chat service's gateway: its host on port 443.
GatewayEndpoint chat_gateway_endpoint();

/// How the connection reaches the network. The launcher leaves it empty; a test build redirects hosts
/// to loopback stand-ins and trusts their CA besides the system roots.
struct GatewayNetwork {
    std::map<std::string, std::string> connect;  // "host:443" -> "127.0.0.1:port"
    std::string extra_ca_file;                   // PEM file trusted besides the system roots
    std::map<std::string, std::string> resolve;  // scripted name lookups
    bool loopback_only = false;                  // hosts missing from `connect` are never looked up
};

/// Fixed limits of one connection.
inline constexpr std::chrono::seconds gateway_step_limit{10};      // connect, TLS, upgrade, HELLO, writes
inline constexpr std::chrono::seconds gateway_close_limit{2};      // the client's own close
inline constexpr std::size_t max_sent_text = 16'384;               // a longer outbound frame is dropped
inline constexpr std::size_t max_received_message = 1'052'672;     // larger is a read error
inline constexpr std::uint32_t heartbeats_before_timeout = 2;

/// The shared TLS client settings of the launcher's websockets (the chat gateway, the arcade's co-op
/// relay): the system roots (and the test build's extra CA), peer verification, TLS 1.2 or later, ALPN
/// "http/1.1". Built once per CA file; none when they cannot be built. Any thread.
std::shared_ptr<boost::asio::ssl::context> shared_tls_config(const std::string& extra_ca_file);

/// The addresses to connect to for `endpoint`: the test build's redirection, or the resolver's answer
/// (none when `network` allows loopback only). Runs on: any runtime task.
base::Task<netcheck::Endpoints> gateway_addresses(GatewayNetwork network, GatewayEndpoint endpoint);

/// "/v1/gateway?v=1"
std::string gateway_target();
/// "Korvi-Launcher/<version> (<os>)"
std::string gateway_user_agent();

/// Runs one connection for `session` (current at the session channel's version `seen`) and answers how
/// it ended. `random` gives the heartbeat jitter. The shared record, the resume data and the session
/// channel must outlive the call; everything else is copied.
base::Task<ConnectionOutcome> run_chat_gateway(GatewayShared& shared, GatewayEndpoint endpoint,
                                               GatewayNetwork network, ChatSessionHandle session,
                                               std::uint64_t seen, ResumeState& resume,
                                               base::Watch<ChatSessionValue>& sessions, RandomFraction random);

/// The supervisor's connection over `endpoint` and `network`, watching `sessions`.
GatewayConnectFn make_gateway_connector(GatewayEndpoint endpoint, GatewayNetwork network,
                                        base::Watch<ChatSessionValue>& sessions, RandomFraction random);

/// A random fraction in [0, 1) from a generator seeded once; safe from any thread.
RandomFraction seeded_random_fraction(std::uint64_t seed);
/// The same, seeded from the system's entropy.
RandomFraction system_random_fraction();

/// Starts the supervisor on the application's runtime over the installed gateway record and the chat
/// session channel; with the test build's overrides the connection reaches loopback stand-ins.
/// Does nothing when no record is installed.
void spawn_gateway(context::AppContext& app);

}  // namespace korvi::chat
