/*
 * Runs a co-op game server inside the test process, on its own thread and a loopback port. A
 * connection passes from the TLS handshake through the WebSocket upgrade to a hello, after which
 * its frames create, join and steer lobbies; a started match gets a coroutine that sends numbered
 * frames at a steady rate. Lobby and match state belongs to the server thread, and tests reach it
 * through on_server, which runs a function there and waits. The logs of upgrades and received
 * messages are shared under a mutex instead, so tests can read them or wait on them directly.
 */
#include "fakes/coop_server.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "config/app_config.hpp"
#include "fakes/https_server.hpp"
#include "fakes/tls_serving.hpp"
#include "fakes/test_support.hpp"

namespace korvi::testing {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using nlohmann::json;

namespace {

using serving::tok;
using Out = serving::WsOut;

struct Lobby;

// One WebSocket client, from the accepted upgrade on. Its name, ticket and setup are filled in by
// an accepted hello and copied into a Member when it creates or joins a lobby.
struct Peer : serving::WsPeer {
    using WsPeer::WsPeer;
    // Looked at only between reads, so a read already waiting still finishes and its message is
    // handled before the reading stops.
    bool reading = true;
    int index = 0;
    std::string ticket;
    std::string name;
    json setup = json::object();
    // Weak because the lobby's members hold the peer by shared_ptr; a strong pointer here would
    // make a cycle that keeps both alive.
    std::weak_ptr<Lobby> lobby;
};

// A seat in a lobby, which outlives its connection: a lost client leaves the seat offline, and a
// later hello with the same ticket takes it up again.
struct Member {
    int slot = 0;
    std::string name;
    std::string ticket;  // empty for the bot
    bool host = false;
    bool ready = false;
    bool online = true;
    bool bot = false;
    // Gone for good, unlike offline. During a match the entry stays in the vector so that the
    // player indices of the others do not shift.
    bool left = false;
    json setup = json::object();
    // Empty for the bot and after a leave. After a lost connection it still holds the old peer, so
    // senders check online as well.
    std::shared_ptr<Peer> peer;
    json input = nullptr;  // the last packed input received
};

struct Lobby {
    std::string code;
    std::string mode = "classic";
    std::vector<Member> members;
    bool running = false;
    json setup;             // the running match's setup
    // The position in this vector is the frame number "k". The full list is kept so that a
    // returning player can be sent the match from the start.
    std::vector<json> frames;  // every frame of the running match
    // Pairs of player index and command gathered since the last frame; the next frame carries them
    // and starts a new list.
    json pending_cmds = json::array();
    std::shared_ptr<net::steady_timer> timer;
};

}  // namespace

struct CoopServer::Impl : std::enable_shared_from_this<CoopServer::Impl> {
    Options options;
    TmpDir dir;
    std::filesystem::path ca_path;
    // The acceptor, peers and lobbies are declared after the io_context, so these members are
    // destroyed before the context their sockets and timers refer to.
    net::io_context io;
    ssl::context ctx{ssl::context::tls_server};
    tcp::acceptor acceptor{io};
    std::thread thread;
    std::uint16_t port = 0;
    // The fixed seed makes lobby codes and drawn match seeds repeat from run to run when the calls
    // come in the same order.
    std::mt19937 random{20261217};

    // Guards upgrades, log, hello_log and count, which the server thread writes and test threads
    // read.
    mutable std::mutex mu;
    mutable std::condition_variable changed;
    std::vector<Upgrade> upgrades;
    std::vector<Received> log;
    std::vector<std::string> hello_log;
    // Counts connections whose HTTP request was read, including those then answered with 404. A
    // failed TLS handshake does not count.
    int count = 0;

    // Server thread only.
    std::shared_ptr<Peer> newest;
    std::vector<std::shared_ptr<Peer>> stalled;  // no longer read from, kept open until the end
    std::map<std::string, std::shared_ptr<Lobby>> lobbies;
    // Used once: the next frame of whichever match comes first takes it and clears it.
    std::optional<std::uint32_t> checksum;
    std::optional<std::uint64_t> allowance;  // frames a match may send; none: no limit
    std::vector<Injected> injections;
    std::optional<std::string> refusal;
    int anonymous = 0;

    void note(Received r) {
        std::lock_guard lock(mu);
        log.push_back(std::move(r));
        changed.notify_all();
    }

    // ---- writing ----

    void enqueue(const std::shared_ptr<Peer>& peer, Out out) { serving::ws_enqueue(io, peer, std::move(out)); }
    void send(const std::shared_ptr<Peer>& peer, const json& frame) { enqueue(peer, {Out::Kind::text, frame.dump(), {}}); }


    // ---- lobbies ----

    std::string new_code() {
        // 32 characters, without I, O, 0 and 1. sizeof also counts the terminating zero, hence the
        // minus one. A code already in use is drawn again.
        static constexpr char letters[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
        for (;;) {
            std::string code;
            for (int i = 0; i < 6; ++i) code += letters[random() % (sizeof letters - 1)];
            if (!lobbies.count(code)) return code;
        }
    }

    // "you" is the slot of the receiver, so the message has to be built anew for each member.
    static json lobby_json(const Lobby& l, int you) {
        json players = json::array();
        for (const auto& m : l.members) {
            if (m.left) continue;
            players.push_back({{"slot", m.slot}, {"name", m.name}, {"host", m.host}, {"ready", m.ready}, {"online", m.online}});
        }
        return {{"t", "lobby"}, {"lobby", {{"code", l.code}, {"mode", l.mode}, {"you", you}, {"players", players}}}};
    }

    void broadcast_lobby(const Lobby& l) {
        for (const auto& m : l.members)
            if (m.peer && m.online && !m.left) send(m.peer, lobby_json(l, m.slot));
    }

    // The pointer leads into the members vector and is good only until a member is added or
    // erased.
    Member* member_of(Lobby& l, const std::shared_ptr<Peer>& peer) {
        for (auto& m : l.members)
            if (m.peer == peer && !m.left) return &m;
        return nullptr;
    }

    // The lowest slot from 0 to 3 that no remaining member holds: with 0 and 2 taken it gives 1. A
    // leaver's slot is free again. With four members present it gives -1, so callers check
    // active_count first.
    int free_slot(const Lobby& l) {
        for (int s = 0; s < 4; ++s) {
            bool taken = false;
            for (const auto& m : l.members) taken = taken || (!m.left && m.slot == s);
            if (!taken) return s;
        }
        return -1;
    }

    // Offline members and the bot count too, since they still hold a slot.
    std::size_t active_count(const Lobby& l) {
        return static_cast<std::size_t>(std::count_if(l.members.begin(), l.members.end(), [](const Member& m) { return !m.left; }));
    }

    // Needs a free slot. The bot has no peer, so nothing is sent to it and its input stays null in
    // the frames.
    void add_bot(Lobby& l, bool ready) {
        Member bot;
        bot.slot = free_slot(l);
        bot.name = options.bot_name;
        bot.bot = true;
        bot.ready = ready;
        bot.setup = {{"upgrades", json::object()}, {"items", json::object()}, {"prestige", 0}};
        l.members.push_back(std::move(bot));
    }

    // Players are listed in vector order, the same order player_index counts in, so "you" in a
    // start message points at the right entry. Items are sent empty whatever the client's setup
    // held.
    json match_setup(const Lobby& l) {
        json players = json::array();
        for (const auto& m : l.members) {
            if (m.left) continue;
            players.push_back({{"name", m.name},
                               {"upgrades", m.setup.value("upgrades", json::object())},
                               {"items", json::object()},
                               {"prestige", m.setup.value("prestige", 0)}});
        }
        const std::uint32_t seed = options.seed ? *options.seed : static_cast<std::uint32_t>(random());
        return {{"mode", l.mode}, {"seed", seed}, {"players", players}};
    }

    // Compares addresses, so "who" must be the element itself and not a copy. With A, B and C in a
    // match, C stays at index 2 after B leaves; in a lobby without a match C would move to 1.
    int player_index(const Lobby& l, const Member& who) {
        int i = 0;
        for (const auto& m : l.members) {
            if (&m == &who) return i;
            if (!m.left || l.running) ++i;  // leavers keep their place during a match
        }
        return -1;
    }

    void send_start(Lobby& l, Member& m) {
        send(m.peer, {{"t", "start"}, {"setup", l.setup}, {"you", player_index(l, m)}});
    }

    // The setup is stored before it is sent, because send_start reads it from the lobby, and the
    // timer is made before the coroutine starts, because run_frames takes it from there. A later
    // rejoin is sent the same stored setup and so the same seed.
    void start_match(const std::shared_ptr<Lobby>& l) {
        l->running = true;
        l->setup = match_setup(*l);
        l->frames.clear();
        l->pending_cmds = json::array();
        for (auto& m : l->members)
            if (m.peer && m.online) send_start(*l, m);
        l->timer = std::make_shared<net::steady_timer>(io);
        net::co_spawn(io, run_frames(l), net::detached);
    }

    net::awaitable<void> run_frames(std::shared_ptr<Lobby> l) {
        // Holds its own reference to the timer, as the parameter does to the lobby, so both last
        // through a wait even if the lobby is erased from the map meanwhile.
        auto timer = l->timer;
        auto next = Clock::now();
        // Integer division gives 16666 microseconds, a touch faster than 60 frames a second.
        const auto tick = std::chrono::microseconds(1'000'000 / 60);
        while (l->running && lobbies.count(l->code)) {
            // The allowance is a total for the match, not an increment: at 10, frames 0 to 9 go
            // out and the loop then looks again every 5 milliseconds.
            if (allowance && l->frames.size() >= *allowance) {
                // Held until the test allows more; then on at the frame rate from that moment.
                timer->expires_after(std::chrono::milliseconds(5));
                auto [ec] = co_await timer->async_wait(tok);
                if (ec) co_return;
                next = Clock::now();
                continue;
            }
            // The deadline advances from the previous deadline rather than from now, so small
            // delays do not add up. After a long delay the overdue frames follow at once until the
            // schedule is met.
            next += tick;
            timer->expires_at(next);
            auto [ec] = co_await timer->async_wait(tok);
            if (ec) co_return;
            // One entry per member, with null for a leaver, so that positions agree with
            // player_index. An input is not cleared after use; it repeats in each frame until the
            // client sends another.
            json inputs = json::array();
            for (const auto& m : l->members) {
                if (m.left && !m.bot && m.input.is_null()) {
                    inputs.push_back(nullptr);
                    continue;
                }
                inputs.push_back(m.left ? json(nullptr) : m.input);
            }
            json frame = json::array({inputs});
            // A frame is [inputs], [inputs, commands] or [inputs, commands, checksum]. With a
            // checksum the command list goes in even when empty, which keeps the checksum in third
            // place.
            if (!l->pending_cmds.empty() || checksum) frame.push_back(l->pending_cmds);
            const auto k = l->frames.size();
            if (checksum) {
                injections.push_back({l->code, k, *checksum});
                frame.push_back(*std::exchange(checksum, std::nullopt));
            }
            l->pending_cmds = json::array();
            // Nothing suspends between collecting the inputs and queueing the frame, so on the
            // single server thread no join, leave or rejoin can fall in between. A returning
            // player therefore gets this frame either in the replay or live, not twice.
            l->frames.push_back(frame);
            for (const auto& m : l->members)
                if (m.peer && m.online && !m.left) send(m.peer, {{"t", "f"}, {"k", k}, {"f", json::array({frame})}});
        }
    }

    void error(const std::shared_ptr<Peer>& peer, const std::string& code) { send(peer, {{"t", "error"}, {"code", code}}); }

    // ---- one client frame ----

    void on_frame(const std::shared_ptr<Peer>& peer, const json& f) {
        const std::string t = f.value("t", "");
        auto lobby = peer->lobby.lock();
        // Answered before the lobby is looked at, so a ping works outside a lobby as well. The
        // client's "at" is echoed unchanged, or null if it sent none.
        if (t == "ping") {
            send(peer, {{"t", "pong"}, {"at", f.contains("at") ? f["at"] : json(nullptr)}});
            return;
        }
        if (t == "create") {
            if (lobby) return error(peer, "busy");
            auto l = std::make_shared<Lobby>();
            l->code = new_code();
            const std::string mode = f.value("mode", "classic");
            // Anything but "hardcore" counts as "classic", so an unknown mode is not an error.
            l->mode = mode == "hardcore" ? "hardcore" : "classic";
            Member host;
            host.slot = 0;
            host.name = peer->name;
            host.ticket = peer->ticket;
            host.host = true;
            host.setup = peer->setup;
            host.peer = peer;
            l->members.push_back(std::move(host));
            // Added after the host, so the bot gets slot 1 and player index 1.
            if (options.bot_joins) add_bot(*l, options.bot_ready);
            // The map is the lasting owner of the lobby; the peer keeps only a weak pointer, which
            // expires once the lobby is erased and released.
            lobbies[l->code] = l;
            peer->lobby = l;
            broadcast_lobby(*l);
            return;
        }
        if (t == "join") {
            if (lobby) return error(peer, "busy");
            auto it = lobbies.find(f.value("code", ""));
            if (it == lobbies.end()) return error(peer, "unknown");
            auto l = it->second;
            // A running match is reported before a full lobby, so a lobby that is both answers
            // "started".
            if (l->running) return error(peer, "started");
            if (active_count(*l) >= 4) return error(peer, "full");
            Member m;
            m.slot = free_slot(*l);
            m.name = peer->name;
            m.ticket = peer->ticket;
            m.setup = peer->setup;
            m.peer = peer;
            l->members.push_back(std::move(m));
            peer->lobby = l;
            broadcast_lobby(*l);
            return;
        }
        // The remaining frame types need a seat. Without one they are dropped with no error reply.
        if (!lobby) return;
        Member* me = member_of(*lobby, peer);
        if (!me) return;
        if (t == "ready") {
            me->ready = f.value("on", false);
            broadcast_lobby(*lobby);
        } else if (t == "mode") {
            if (!me->host) return error(peer, "host");
            const std::string mode = f.value("mode", "classic");
            lobby->mode = mode == "hardcore" ? "hardcore" : "classic";
            broadcast_lobby(*lobby);
        } else if (t == "start") {
            if (!me->host) return error(peer, "host");
            if (lobby->running) return error(peer, "started");
            // The host's own ready flag is not asked for, so a host alone can start. An offline
            // member blocks the start even if he was ready; the bot counts as online and needs
            // only its flag.
            for (const auto& m : lobby->members)
                if (!m.left && !m.host && (!m.ready || !m.online)) return error(peer, "notReady");
            start_match(lobby);
        } else if (t == "in") {
            // Accepted before the match too. The value is kept, so an input sent in the lobby
            // appears in frame 0.
            if (f.contains("i") && f["i"].is_array()) me->input = f["i"];
        } else if (t == "cmd") {
            if (lobby->running && f.contains("c") && f["c"].is_object())
                lobby->pending_cmds.push_back({player_index(*lobby, *me), f["c"]});
        } else if (t == "leave") {
            leave(lobby, *me);
        }
    }

    void leave(const std::shared_ptr<Lobby>& lobby, Member& me) {
        // Copied first, because the seat's pointer is cleared below and the leaver must still be
        // sent "gone".
        auto peer = me.peer;
        // The departure enters the match as a command under the leaver's index, so the other
        // clients see it at a definite frame.
        if (lobby->running) lobby->pending_cmds.push_back({player_index(*lobby, me), {{"k", "leave"}}});
        me.left = true;
        me.online = false;
        me.peer.reset();
        const bool was_host = me.host;
        me.host = false;
        if (peer) {
            peer->lobby.reset();
            send(peer, {{"t", "gone"}});
        }
        bool anyone = false;
        // Finds the first human still seated, online or not, and makes him host if the leaver was.
        // The bot is passed over and does not keep a lobby alive.
        for (auto& m : lobby->members) {
            if (m.left || m.bot) continue;
            anyone = true;
            if (was_host) {
                m.host = true;
                break;
            }
        }
        if (!anyone) {
            // Clearing the flag and cancelling the timer both end run_frames. The caller's
            // shared_ptr keeps the lobby alive through the erase.
            lobby->running = false;
            if (lobby->timer) lobby->timer->cancel();
            lobbies.erase(lobby->code);
            return;
        }
        if (!lobby->running) {
            // Outside a match the leavers are removed and the indices close up. This invalidates
            // "me", which is not used after this point.
            std::erase_if(lobby->members, [](const Member& m) { return m.left; });
        }
        broadcast_lobby(*lobby);
    }

    /// A hello: checked byte for byte. Answers the peer's rejoin or welcome; false closes.
    bool on_hello(const std::shared_ptr<Peer>& peer, const std::string& text) {
        // Consumed before the text is even parsed, so the refusal hits the next hello whether or
        // not it is well formed.
        if (refusal) {
            error(peer, *std::exchange(refusal, std::nullopt));
            enqueue(peer, {Out::Kind::close, {}, 4000});
            return false;
        }
        json h = json::parse(text, nullptr, false);
        const bool shaped = h.is_object() && h.size() == 4 && h.value("t", "") == "hello" && h.contains("ticket") &&
                            h["ticket"].is_string() && h.contains("setup") && h["setup"].is_object() && h.contains("v");
        // nlohmann::json writes object keys in sorted order without spaces, so only that exact
        // form passes: {"setup":{},"t":"hello","ticket":"abc","v":1}. Extra spaces or another key
        // order close the connection with 4002.
        if (!shaped || h.dump() != text) {
            enqueue(peer, {Out::Kind::close, {}, 4002});
            return false;
        }
        if (h["v"] != 1) {
            error(peer, "version");
            enqueue(peer, {Out::Kind::close, {}, 4001});
            return false;
        }
        const std::string ticket = h["ticket"].get<std::string>();
        std::string name;
        // With no ticket list any non-empty ticket is good and the names run "Player 1", "Player
        // 2". A returning player raises the counter as well, though his seat's old name then
        // replaces the new one.
        if (options.tickets.empty()) {
            if (!ticket.empty()) name = "Player " + std::to_string(++anonymous);
        } else if (auto it = options.tickets.find(ticket); it != options.tickets.end()) {
            name = it->second;
        }
        if (name.empty()) {
            error(peer, "ticket");
            enqueue(peer, {Out::Kind::close, {}, 4001});
            return false;
        }
        // The same player online elsewhere; or a player coming back to a lobby he is still in.
        for (auto& [code, l] : lobbies) {
            for (auto& m : l->members) {
                if (m.left || m.bot || m.ticket != ticket) continue;
                // A seat counts as occupied only while it is online and its connection is open;
                // otherwise the new connection takes it over.
                if (m.online && m.peer && m.peer->open) {
                    error(peer, "busy");
                    enqueue(peer, {Out::Kind::close, {}, 4001});
                    return false;
                }
                // The seat keeps its name, slot, ready flag and setup; only its connection
                // changes. The setup from this hello goes to the peer and does not alter a match
                // already under way.
                name = m.name;
                peer->name = name;
                peer->ticket = ticket;
                peer->setup = h["setup"];
                peer->lobby = l;
                m.peer = peer;
                m.online = true;
                send(peer, {{"t", "welcome"}, {"name", name}});
                broadcast_lobby(*l);
                if (l->running) {
                    send_start(*l, m);
                    // Frames from 0: the client skips the ones it holds.
                    const std::size_t batch = 600;
                    // 1500 stored frames go out as three messages with k at 0, 600 and 1200,
                    // holding 600, 600 and 300 frames. No frame can be added during the loop, so
                    // the live ones continue right after the last batch.
                    for (std::size_t k = 0; k < l->frames.size(); k += batch) {
                        json f = json::array();
                        for (std::size_t i = k; i < std::min(l->frames.size(), k + batch); ++i) f.push_back(l->frames[i]);
                        send(peer, {{"t", "f"}, {"k", k}, {"f", f}});
                    }
                }
                return true;
            }
        }
        peer->name = name;
        peer->ticket = ticket;
        peer->setup = h["setup"];
        send(peer, {{"t", "welcome"}, {"name", name}});
        return true;
    }

    void on_gone(const std::shared_ptr<Peer>& peer) {
        auto l = peer->lobby.lock();
        if (!l) return;
        // If the player has already come back, the seat holds the new peer, so the end of the old
        // connection finds no member and does not mark him offline.
        Member* m = member_of(*l, peer);
        if (!m) return;
        // The seat and its last input remain, so a running match goes on repeating that input
        // while the player is away.
        m->online = false;
        broadcast_lobby(*l);
    }

    // ---- connections ----

    net::awaitable<void> accept_loop() {
        return serving::accept_loop(
            acceptor, [this](tcp::socket sock) { return serve_connection(std::move(sock)); },
            [this](tcp::socket& sock) {
                if (options.receive_buffer > 0) {
                    beast::error_code ignored;
                    sock.set_option(net::socket_base::receive_buffer_size(options.receive_buffer), ignored);
                }
                return true;
            });
    }

    net::awaitable<void> serve_connection(tcp::socket sock) {
        beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(sock)), ctx);
        auto [hs] = co_await stream.async_handshake(ssl::stream_base::server, tok);
        if (hs) co_return;
        beast::flat_buffer buffer;
        bhttp::request<bhttp::string_body> req;
        // The HTTP request is read by hand rather than by the WebSocket accept, so its target and
        // headers can be logged and a wrong path answered with a plain 404.
        auto [re, rn] = co_await bhttp::async_read(stream, buffer, req, tok);
        (void)rn;
        if (re) co_return;
        int index = 0;
        {
            std::lock_guard lock(mu);
            index = ++count;
            Upgrade up;
            up.connection = index;
            up.target = std::string(req.target());
            up.headers = serving::lower_headers(req);
            upgrades.push_back(std::move(up));
            changed.notify_all();
        }
        if (!websocket::is_upgrade(req) || req.target() != "/v1/play") {
            bhttp::response<bhttp::string_body> res;
            res.version(11);
            res.result(404);
            res.keep_alive(false);
            res.prepare_payload();
            co_await bhttp::async_write(stream, res, tok);
            co_return;
        }
        auto peer = std::make_shared<Peer>(std::move(stream));
        peer->index = index;
        peer->ws.read_message_max(4 * 1024 * 1024);
        auto [ae] = co_await peer->ws.async_accept(req, tok);
        if (ae) co_return;
        // Captures the index and not the peer, because a shared_ptr stored in the peer's own
        // stream would keep the peer alive for ever. Beast runs the callback during reads and
        // answers the pings itself.
        peer->ws.control_callback([this, index](websocket::frame_type kind, beast::string_view) {
            if (kind == websocket::frame_type::ping) note({index, Clock::now(), {}, nullptr, false, std::nullopt, true});
        });
        newest = peer;
        bool greeted = false;
        for (;;) {
            if (!peer->reading) {
                // No read is left waiting: the client's frames pile up in the socket.
                stalled.push_back(peer);
                co_return;
            }
            beast::flat_buffer in;
            auto [ec, n] = co_await peer->ws.async_read(in, tok);
            (void)n;
            if (ec) {
                Received r{index, Clock::now(), {}, nullptr, true, std::nullopt};
                // A close code is recorded only for a proper WebSocket close that carried one; a
                // cut connection is logged as closed without a code.
                if (ec == websocket::error::closed && peer->ws.reason().code != websocket::close_code::none)
                    r.close_code = static_cast<std::uint16_t>(peer->ws.reason().code);
                note(std::move(r));
                peer->open = false;
                on_gone(peer);
                co_return;
            }
            // Binary messages are skipped without a log entry.
            if (!peer->ws.got_text()) continue;
            std::string text = beast::buffers_to_string(in.data());
            json frame = json::parse(text, nullptr, false);
            // Text that is not JSON is still logged, with a null frame beside the raw text.
            if (frame.is_discarded()) frame = nullptr;
            if (!greeted) {
                // The hello is on record before the frame shows in the log.
                std::lock_guard lock(mu);
                hello_log.push_back(text);
            }
            note({index, Clock::now(), text, frame, false, std::nullopt});
            if (!greeted) {
                // After a refused hello the loop reads on until the queued close takes effect.
                // Text arriving meanwhile is judged as a hello again.
                if (!on_hello(peer, text)) continue;
                greeted = true;
                continue;
            }
            if (frame.is_object()) on_frame(peer, frame);
        }
    }

    // Runs fn on the server thread and blocks for its result. Calling it from the server thread
    // would wait for itself for ever. The result must not be void, which is why callers with
    // nothing to report return true. Holding fn by reference works because the caller stays here
    // until it has run.
    template <class Fn>
    auto on_server(Fn fn) {
        // The promise is shared, so the server thread may still be leaving set_value when get returns.
        auto done = std::make_shared<std::promise<decltype(fn())>>();
        auto result = done->get_future();
        net::post(io, [done, &fn] { done->set_value(fn()); });
        return result.get();
    }
};

CoopServer::CoopServer() : CoopServer(Options{}) {}

CoopServer::CoopServer(Options options) : impl_(std::make_shared<Impl>()) {
    Impl& s = *impl_;
    s.options = std::move(options);
    s.allowance = s.options.frame_allowance;
    TestCertificates certs = make_test_certificates({std::string(config::hosts::coop)});
    s.ca_path = s.dir / "coop-ca.pem";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // constructor returns and a client can load it.
    std::ofstream(s.ca_path, std::ios::binary) << certs.ca_pem;
    s.ctx.set_options(ssl::context::no_sslv2 | ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    s.ctx.use_certificate_chain(net::buffer(certs.leaf_pem));
    s.ctx.use_private_key(net::buffer(certs.leaf_key_pem), ssl::context::pem);
    // Port 0 lets the system pick a free port, which is read back after the bind.
    tcp::endpoint ep(net::ip::make_address("127.0.0.1"), 0);
    s.acceptor.open(ep.protocol());
    s.acceptor.set_option(tcp::acceptor::reuse_address(true));
    // Set before listening, so that accepted connections start out with this size.
    if (s.options.receive_buffer > 0) s.acceptor.set_option(net::socket_base::receive_buffer_size(s.options.receive_buffer));
    s.acceptor.bind(ep);
    s.acceptor.listen();
    s.port = s.acceptor.local_endpoint().port();
    // Queued before the thread starts; an io_context without work would let run return at once.
    // Options, port and path are set by now too, so the new thread sees them without a lock.
    net::co_spawn(s.io, s.accept_loop(), net::detached);
    s.thread = std::thread([&s] { s.io.run(); });
}

CoopServer::~CoopServer() {
    // Timers are cancelled while the loop still runs, so none is left in its queue when it goes.
    impl_->on_server([&] {
        for (auto& [code, l] : impl_->lobbies) {
            l->running = false;
            if (l->timer) l->timer->cancel();
        }
        return true;
    });
    // Stopping makes run return without waiting for open connections. The join then ensures the
    // thread no longer touches the state when it is released.
    impl_->io.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

std::uint16_t CoopServer::port() const { return impl_->port; }
const std::filesystem::path& CoopServer::ca_file() const { return impl_->ca_path; }

std::map<std::string, std::string> CoopServer::connect_map() const {
    return {{std::string(config::hosts::coop) + ":443", "127.0.0.1:" + std::to_string(impl_->port)}};
}

std::string CoopServer::expected_hello(const json& setup, const std::string& ticket) {
    return json{{"setup", setup}, {"t", "hello"}, {"ticket", ticket}, {"v", 1}}.dump();
}

void CoopServer::inject_checksum(std::uint32_t checksum) {
    impl_->on_server([&] {
        // A second call before the next frame replaces the first value.
        impl_->checksum = checksum;
        return true;
    });
}

void CoopServer::allow_frames(std::uint64_t count) {
    impl_->on_server([&] {
        // Replaces the total: a match held at 10 frames sends five more after a call with 15.
        impl_->allowance = count;
        return true;
    });
}

void CoopServer::refuse_next(const std::string& code) {
    impl_->on_server([&] {
        impl_->refusal = code;
        return true;
    });
}

bool CoopServer::close_newest(std::optional<std::uint16_t> code) {
    return impl_->on_server([&] {
        auto peer = impl_->newest;
        if (!peer || !peer->open) return false;
        // True means the close was queued, not that the connection has ended; the end shows later
        // as a closed entry in the log.
        impl_->enqueue(peer, {Out::Kind::close, {}, code});
        return true;
    });
}

bool CoopServer::drop_newest() {
    return impl_->on_server([&] {
        auto peer = impl_->newest;
        if (!peer || !peer->open) return false;
        impl_->enqueue(peer, {Out::Kind::drop, {}, {}});
        return true;
    });
}

bool CoopServer::stop_reading_newest() {
    return impl_->on_server([&] {
        auto peer = impl_->newest;
        if (!peer || !peer->open) return false;
        peer->reading = false;
        return true;
    });
}

bool CoopServer::send_newest(const std::string& text) {
    return impl_->on_server([&] {
        auto peer = impl_->newest;
        if (!peer || !peer->open) return false;
        // The text goes out as given, without parsing, so a test can send malformed frames too.
        impl_->enqueue(peer, {Out::Kind::text, text, {}});
        return true;
    });
}

bool CoopServer::bot_set_ready(const std::string& code, bool on) {
    return impl_->on_server([&] {
        auto it = impl_->lobbies.find(code);
        if (it == impl_->lobbies.end()) return false;
        auto& l = *it->second;
        Member* bot = nullptr;
        for (auto& m : l.members)
            if (m.bot && !m.left) bot = &m;
        // A lobby without a bot gets one with the wanted flag, unless four members already fill
        // it.
        if (!bot) {
            if (impl_->active_count(l) >= 4) return false;
            impl_->add_bot(l, on);
        } else {
            bot->ready = on;
        }
        impl_->broadcast_lobby(l);
        return true;
    });
}

std::vector<CoopServer::Upgrade> CoopServer::upgrades() const {
    std::lock_guard lock(impl_->mu);
    return impl_->upgrades;
}

std::vector<CoopServer::Received> CoopServer::received() const {
    std::lock_guard lock(impl_->mu);
    return impl_->log;
}

std::vector<std::string> CoopServer::hellos() const {
    std::lock_guard lock(impl_->mu);
    return impl_->hello_log;
}

std::vector<CoopServer::Received> CoopServer::frames_of(const std::string& t) const {
    std::vector<Received> out;
    // Works on a copy of the log, so the lock is not held while filtering. An accepted hello is in
    // the log as well and can be found by its "t".
    for (auto& r : received())
        if (r.frame.is_object() && r.frame.value("t", "") == t) out.push_back(r);
    return out;
}

int CoopServer::connections() const {
    std::lock_guard lock(impl_->mu);
    return impl_->count;
}

std::vector<std::string> CoopServer::lobby_codes() const {
    return impl_->on_server([&] {
        std::vector<std::string> codes;
        for (const auto& [code, l] : impl_->lobbies) codes.push_back(code);
        return codes;
    });
}

std::uint64_t CoopServer::frames_sent(const std::string& code) const {
    return impl_->on_server([&]() -> std::uint64_t {
        auto it = impl_->lobbies.find(code);
        // A closed lobby is no longer in the map, so its count reads 0, the same as for an unknown
        // code.
        return it == impl_->lobbies.end() ? 0 : it->second->frames.size();
    });
}

std::vector<json> CoopServer::match_frames(const std::string& code) const {
    return impl_->on_server([&]() -> std::vector<json> {
        auto it = impl_->lobbies.find(code);
        return it == impl_->lobbies.end() ? std::vector<json>{} : it->second->frames;
    });
}

std::vector<CoopServer::Injected> CoopServer::injected() const {
    return impl_->on_server([&] { return impl_->injections; });
}

bool CoopServer::wait_until(const std::function<bool(const std::vector<Received>&)>& done,
                            std::chrono::milliseconds limit) const {
    std::unique_lock lock(impl_->mu);
    // The condition is tested at once, so earlier messages count, and again after each note or
    // upgrade. It runs with the mutex held, so it must use the log it is given; calling received
    // or connections from it would deadlock.
    return impl_->changed.wait_for(lock, limit, [&] { return done(impl_->log); });
}

}  // namespace korvi::testing
