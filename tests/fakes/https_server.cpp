#include "fakes/https_server.hpp"
#include "fakes/tls_serving.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "http/url_policy.hpp"

namespace korvi::testing {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

namespace {

using serving::tok;

// ---- certificates ----

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

// Turns a failed OpenSSL step into a std::runtime_error, so a broken certificate stops the setup
// here and not later as an obscure handshake error.
void must(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// Builds the extension from OpenSSL's text syntax. The context supplies both certificates because
// "hash" is computed from the subject's public key and "keyid" is copied from the issuer's key
// identifier; both must already be in place when this runs.
void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    must(ext != nullptr, "extension");
    must(X509_add_ext(cert, ext, -1) == 1, "add extension");
    // X509_add_ext stored its own copy, so this one is still ours to free.
    X509_EXTENSION_free(ext);
}

// Returns a certificate without issuer, extensions or signature; the caller adds those and signs
// last.
Cert new_cert(EVP_PKEY* key, const std::string& cn, long serial) {
    Cert c(X509_new());
    must(c != nullptr, "x509");
    // The version field counts from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(c.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c.get()), serial);
    // Valid from one day ago to two days ahead, so a modest clock difference between the two sides
    // does not matter.
    X509_gmtime_adj(X509_getm_notBefore(c.get()), -24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(c.get()), 2 * 24 * 3600);
    X509_set_pubkey(c.get(), key);
    X509_NAME* name = X509_get_subject_name(c.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()), -1,
                               -1, 0);
    return c;
}

// The memory BIO owns the bytes that `data` points to, so they are copied into a string before the
// BIO is freed.
std::string to_pem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
}

// Same copy-before-free pattern as to_pem. No cipher or passphrase is given, so the key is written
// unencrypted and the TLS context can load it without a password callback.
std::string key_pem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
}

// ---- routes ----

struct SseRoute {
    // Written to the stream byte for byte, so each entry must carry its own "data:" prefix and
    // closing blank line.
    std::vector<std::string> events;
    std::chrono::milliseconds keepalive;
    // When true the stream ends after the events; otherwise it stays open and sends keep-alives.
    bool close_after;
};

// `greeting` goes out as text messages right after the upgrade. `on_message` may be empty; a
// returned nullopt sends nothing back.
struct WsRoute {
    std::vector<std::string> greeting;
    std::function<std::optional<std::string>(const std::string&)> on_message;
};

}  // namespace

// Makes a self-signed CA and one leaf that covers all the hosts, and returns the CA certificate,
// the leaf and the leaf's key as PEM. The CA's key is dropped on return, so nothing more can be
// signed with it.
TestCertificates make_test_certificates(const std::vector<std::string>& hosts) {
    must(!hosts.empty(), "no host");
    Pkey ca_key(EVP_EC_gen("P-256"));
    Pkey leaf_key(EVP_EC_gen("P-256"));
    must(ca_key && leaf_key, "key");

    Cert ca = new_cert(ca_key.get(), "Korvi Test CA", 1);
    // Issuer equal to subject is what makes this certificate a self-signed root.
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    add_ext(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_ext(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // Has to exist before the leaf's authority key identifier is added below, which copies it.
    add_ext(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    // Signing comes after all the extensions because the signature covers them. X509_sign returns
    // the signature's size, or 0 on failure.
    must(X509_sign(ca.get(), ca_key.get(), EVP_sha256()) > 0, "sign CA");

    Cert leaf = new_cert(leaf_key.get(), hosts.front(), 2);
    X509_set_issuer_name(leaf.get(), X509_get_subject_name(ca.get()));
    std::string san;
    // Hosts "a.test" and "b.test" give "DNS:a.test,DNS:b.test". Clients match the host name
    // against this list, so every host must be in it.
    for (const auto& h : hosts) san += (san.empty() ? "DNS:" : ",DNS:") + h;
    add_ext(leaf.get(), ca.get(), NID_subject_alt_name, san);
    add_ext(leaf.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_ext(leaf.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
    add_ext(leaf.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    add_ext(leaf.get(), ca.get(), NID_subject_key_identifier, "hash");
    add_ext(leaf.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    must(X509_sign(leaf.get(), ca_key.get(), EVP_sha256()) > 0, "sign leaf");

    return {to_pem(ca.get()), to_pem(leaf.get()), key_pem(leaf_key.get())};
}

// The state behind the server. `io` is declared before the acceptor and the timer because they are
// built on it and must be destroyed before it. `mu` guards the members declared after it; handlers
// are copied out under the lock and called without it.
struct HttpsServer::Impl {
    using Handler = std::function<ScriptedAnswer(const LoggedRequest&)>;

    Options options;
    TmpDir dir;
    std::filesystem::path ca_path;
    net::io_context io;
    ssl::context ctx{ssl::context::tls_server};
    tcp::acceptor acceptor{io};
    net::steady_timer lifetime{io};
    std::thread thread;
    std::atomic<bool> stopped{false};
    std::uint16_t port = 0;
    unsigned connections = 0;  // only touched on the server thread

    mutable std::mutex mu;
    std::map<std::pair<std::string, std::string>, Handler> routes;
    Handler fallback;
    std::map<std::string, SseRoute> sse;
    std::map<std::string, WsRoute> ws;
    std::vector<LoggedRequest> log;

    // The second callback admits or closes a new socket. The count never goes down, so the limit
    // is on connections over the server's life, not at one time: with a limit of 2 the third is
    // closed before its TLS handshake.
    net::awaitable<void> accept_loop() {
        return serving::accept_loop(
            acceptor, [this](tcp::socket sock) { return serve_connection(std::move(sock)); },
            [this](tcp::socket& sock) {
                if (++connections <= options.max_connections) return true;
                beast::error_code ignored;
                sock.close(ignored);
                return false;
            });
    }

    // Serves one connection until the client leaves, an answer ends it, or a websocket or event
    // stream takes it over. Awaits with `tok` hand back the error code as a value, so a failed
    // read or write simply ends the coroutine.
    net::awaitable<void> serve_connection(tcp::socket sock) {
        beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(sock)), ctx);
        auto [hs] = co_await stream.async_handshake(ssl::stream_base::server, tok);
        if (hs) co_return;
        // Lives outside the loop because a read may pull in bytes of the next request, which the
        // next pass must still find.
        beast::flat_buffer buf;
        for (;;) {
            bhttp::request_parser<bhttp::string_body> parser;
            // 64 MiB. A larger body fails the read, and the connection ends without an answer or a
            // log entry.
            parser.body_limit(64u << 20);
            auto [ec, n] = co_await bhttp::async_read(stream, buf, parser, tok);
            if (ec) co_return;
            auto req = parser.release();

            LoggedRequest entry;
            entry.method = std::string(req.method_string());
            entry.target = std::string(req.target());
            // "/a?x=1" becomes "/a". Without a '?' find returns npos and substr keeps the whole
            // target.
            entry.path = entry.target.substr(0, entry.target.find('?'));
            entry.host = std::string(req[bhttp::field::host]);
            entry.headers = serving::lower_headers(req);
            entry.body = req.body();

            Handler handler;
            std::optional<SseRoute> sse_route;
            std::optional<WsRoute> ws_route;
            {
                // Routes are copied out so that the lock is released before any await or handler
                // call. Logging comes before the answer, so a client that has its response can
                // rely on the request being in the log.
                std::lock_guard lock(mu);
                log.push_back(entry);
                if (auto it = routes.find({entry.method, entry.path}); it != routes.end()) handler = it->second;
                else handler = fallback;
                if (auto it = sse.find(entry.path); it != sse.end() && entry.method == "GET") sse_route = it->second;
                if (auto it = ws.find(entry.path); it != ws.end()) ws_route = it->second;
            }

            // A plain request to a websocket path falls through to the other routes. The stream is
            // moved away here, so this coroutine must not touch it afterwards.
            if (ws_route && websocket::is_upgrade(req)) {
                co_await serve_websocket(std::move(stream), std::move(req), *ws_route);
                co_return;
            }
            if (sse_route) {
                co_await serve_sse(stream, *sse_route);
                co_return;
            }

            ScriptedAnswer answer;
            if (handler) {
                // Runs on the server thread without the lock, so it may call requests() or add
                // routes, but while it blocks no other connection makes progress.
                answer = handler(entry);
            } else {
                answer = ScriptedAnswer::json(R"({"error":"not scripted"})", 404);
            }
            auto ex = co_await net::this_coro::executor;
            // The special answers are tested in a fixed order and the first match wins: close
            // unanswered, never answer, then, after any delay, a false length, pieces, and last
            // the normal response.
            if (answer.close_unanswered) {
                beast::error_code ignored;
                // Closes TCP beneath the TLS layer, so the client gets neither a response nor a
                // close_notify.
                beast::get_lowest_layer(stream).socket().close(ignored);
                co_return;
            }
            if (answer.never_answer) {
                // Keeps the connection open and silent for up to an hour; stopping the server ends
                // the wait early.
                net::steady_timer forever(ex, std::chrono::hours(1));
                co_await forever.async_wait(tok);
                co_return;
            }
            if (answer.delay.count() > 0) {
                net::steady_timer wait(ex, answer.delay);
                co_await wait.async_wait(tok);
            }
            // Written by hand because the library would compute a matching length. Announcing 100
            // with a 10-byte body makes the client see the stream end 90 bytes short. The answer's
            // own headers are not sent on this path.
            if (answer.announced_length) {
                std::string raw = "HTTP/1.1 " + std::to_string(answer.status) + " OK\r\nContent-Length: " +
                                  std::to_string(*answer.announced_length) + "\r\nConnection: close\r\n\r\n" +
                                  answer.body;
                co_await net::async_write(stream, net::buffer(raw), tok);
                co_await stream.async_shutdown(tok);
                co_return;
            }
            if (!answer.pieces.empty()) {
                co_await write_in_pieces(stream, answer);
                co_return;
            }
            bhttp::response<bhttp::string_body> res;
            res.version(11);
            res.result(answer.status);
            for (const auto& [k, v] : answer.headers) res.set(k, v);
            res.body() = std::move(answer.body);
            res.keep_alive(req.keep_alive());
            // Chunked responses carry no Content-Length; otherwise prepare_payload sets it from
            // the body, replacing one given in the answer's headers.
            if (answer.chunked) {
                res.chunked(true);
            } else {
                res.prepare_payload();
            }
            auto [we, wn] = co_await bhttp::async_write(stream, res, tok);
            if (we || !req.keep_alive()) {
                co_await stream.async_shutdown(tok);
                co_return;
            }
        }
    }

    // Sends the header with the full body length, then the body in timed pieces. With a 10-byte
    // body and pieces of 4 and 3, the last 3 bytes follow without a pause. The references stay
    // valid because the caller awaits this coroutine.
    net::awaitable<void> write_in_pieces(beast::ssl_stream<beast::tcp_stream>& stream, const ScriptedAnswer& answer) {
        bhttp::response<bhttp::empty_body> head;
        head.version(11);
        head.result(answer.status);
        for (const auto& [k, v] : answer.headers) head.set(k, v);
        head.content_length(answer.body.size());
        head.keep_alive(false);
        bhttp::response_serializer<bhttp::empty_body> sr{head};
        auto [he, hn] = co_await bhttp::async_write_header(stream, sr, tok);
        if (he) co_return;
        auto ex = co_await net::this_coro::executor;
        std::size_t at = 0;
        for (const auto& piece : answer.pieces) {
            if (piece.pause.count() > 0) {
                net::steady_timer wait(ex, piece.pause);
                co_await wait.async_wait(tok);
            }
            // Polls every 20 ms on the server thread, so `held` should return quickly; other
            // connections go on between polls.
            while (piece.held && piece.held()) {
                net::steady_timer wait(ex, std::chrono::milliseconds(20));
                auto [we] = co_await wait.async_wait(tok);
                if (we) co_return;
            }
            // Clamped to what is left: a piece of 8 with 3 bytes remaining sends 3.
            const std::size_t n = std::min(piece.bytes, answer.body.size() - at);
            auto [e, w] = co_await net::async_write(stream, net::buffer(answer.body.data() + at, n), tok);
            if (e) co_return;
            at += n;
        }
        if (at < answer.body.size()) {
            auto [e, w] = co_await net::async_write(stream, net::buffer(answer.body.data() + at, answer.body.size() - at), tok);
            if (e) co_return;
        }
        co_await stream.async_shutdown(tok);
    }

    // The head has no Content-Length, so the body lasts until the connection closes.
    net::awaitable<void> serve_sse(beast::ssl_stream<beast::tcp_stream>& stream, SseRoute route) {
        std::string head =
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
            "Connection: close\r\n\r\n";
        auto [e1, n1] = co_await net::async_write(stream, net::buffer(head), tok);
        if (e1) co_return;
        for (const auto& ev : route.events) {
            auto [e, n] = co_await net::async_write(stream, net::buffer(ev), tok);
            if (e) co_return;
        }
        if (route.close_after) {
            co_await stream.async_shutdown(tok);
            co_return;
        }
        auto ex = co_await net::this_coro::executor;
        // A line starting with a colon is a comment that event-stream clients ignore. The write
        // that fails once the client has gone is what ends the loop.
        static const std::string keepalive = ": keep-alive\n\n";
        for (;;) {
            net::steady_timer wait(ex, route.keepalive);
            auto [te] = co_await wait.async_wait(tok);
            if (te) co_return;
            auto [e, n] = co_await net::async_write(stream, net::buffer(keepalive), tok);
            if (e) co_return;
        }
    }

    // Takes the stream by value, so the connection lives exactly as long as this coroutine.
    net::awaitable<void> serve_websocket(beast::ssl_stream<beast::tcp_stream> stream,
                                         bhttp::request<bhttp::string_body> req, WsRoute route) {
        websocket::stream<beast::ssl_stream<beast::tcp_stream>> wss(std::move(stream));
        // The upgrade request was already read off the stream, so it is passed in; an accept
        // without it would wait for a second one.
        auto [ae] = co_await wss.async_accept(req, tok);
        if (ae) co_return;
        wss.text(true);
        for (const auto& g : route.greeting) {
            auto [e, n] = co_await wss.async_write(net::buffer(g), tok);
            if (e) co_return;
        }
        for (;;) {
            beast::flat_buffer in;
            auto [e, n] = co_await wss.async_read(in, tok);
            if (e) co_return;
            // Without a handler messages are dropped, but reading goes on because it is also what
            // answers pings and close frames.
            if (!route.on_message) continue;
            auto out = route.on_message(beast::buffers_to_string(in.data()));
            if (!out) continue;
            // A reply of NUL followed by "close" asks for a normal close instead of a message. The
            // explicit length 6 is needed because a plain literal would end at the NUL.
            if (*out == std::string_view("\0close", 6)) {
                co_await wss.async_close(websocket::close_code::normal, tok);
                co_return;
            }
            auto [we, wn] = co_await wss.async_write(net::buffer(*out), tok);
            if (we) co_return;
        }
    }
};

HttpsServer::HttpsServer() : HttpsServer(Options{}) {}

// Everything the accessors return is set before the thread starts, so port(), ca_file() and
// hosts() need no lock.
HttpsServer::HttpsServer(Options options) : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    s.options = std::move(options);
    if (s.options.hosts.empty()) {
        for (auto h : http::fetch_allow_list()) s.options.hosts.emplace_back(h);
    }
    TestCertificates certs = make_test_certificates(s.options.hosts);
    s.ca_path = s.dir / "test-ca.pem";
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before anyone asks for its path.
    std::ofstream(s.ca_path, std::ios::binary) << certs.ca_pem;

    s.ctx.set_options(ssl::context::no_sslv2 | ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                      ssl::context::no_tlsv1_1);
    s.ctx.use_certificate_chain(net::buffer(certs.leaf_pem));
    s.ctx.use_private_key(net::buffer(certs.leaf_key_pem), ssl::context::pem);

    // Port 0 lets the system pick a free one, which is read back after the bind, so parallel test
    // runs do not collide.
    tcp::endpoint ep(net::ip::make_address("127.0.0.1"), 0);
    s.acceptor.open(ep.protocol());
    s.acceptor.set_option(tcp::acceptor::reuse_address(true));
    s.acceptor.bind(ep);
    s.acceptor.listen();
    s.port = s.acceptor.local_endpoint().port();

    s.lifetime.expires_after(s.options.lifetime);
    // Ends a server that outlives its allowed time. The thread then finishes but still has to be
    // joined by stop().
    s.lifetime.async_wait([&s](beast::error_code ec) {
        if (!ec) s.io.stop();
    });
    // Queued before the thread starts, so run() has work and does not return at once.
    net::co_spawn(s.io, s.accept_loop(), net::detached);
    s.thread = std::thread([&s] { s.io.run(); });
}

HttpsServer::~HttpsServer() { stop(); }

// The exchange makes repeated calls harmless, including the destructor's. Stopping `io` abandons
// pending waits, so silent or held connections do not delay the join. Must not be called from a
// handler, since the server thread would then join itself.
void HttpsServer::stop() {
    if (impl_->stopped.exchange(true)) return;
    impl_->io.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

std::uint16_t HttpsServer::port() const { return impl_->port; }
const std::filesystem::path& HttpsServer::ca_file() const { return impl_->ca_path; }
const std::vector<std::string>& HttpsServer::hosts() const { return impl_->options.hosts; }

std::map<std::string, std::string> HttpsServer::connect_map() const {
    std::map<std::string, std::string> m;
    for (const auto& h : impl_->options.hosts) m[h + ":443"] = "127.0.0.1:" + std::to_string(impl_->port);
    return m;
}

// Wraps the fixed answer in a handler that returns a fresh copy per request, since serving moves
// the body out of it.
void HttpsServer::route(std::string method, std::string path, ScriptedAnswer answer) {
    route(std::move(method), std::move(path), [answer](const LoggedRequest&) { return answer; });
}

// Replaces an earlier route for the same method and path. The path is matched without its query,
// so one containing '?' would never match.
void HttpsServer::route(std::string method, std::string path, std::function<ScriptedAnswer(const LoggedRequest&)> fn) {
    std::lock_guard lock(impl_->mu);
    impl_->routes[{std::move(method), std::move(path)}] = std::move(fn);
}

// Used when no method-and-path route matches; an empty function brings back the 404 answer.
void HttpsServer::fallback(std::function<ScriptedAnswer(const LoggedRequest&)> fn) {
    std::lock_guard lock(impl_->mu);
    impl_->fallback = std::move(fn);
}

// Applies to GET and wins over an ordinary route on the same path. Streams already running keep
// the copy they started with.
void HttpsServer::sse_route(std::string path, std::vector<std::string> events, std::chrono::milliseconds keepalive,
                            bool close_after) {
    std::lock_guard lock(impl_->mu);
    impl_->sse[std::move(path)] = SseRoute{std::move(events), keepalive, close_after};
}

void HttpsServer::websocket_route(std::string path, std::vector<std::string> greeting,
                                  std::function<std::optional<std::string>(const std::string&)> on_message) {
    std::lock_guard lock(impl_->mu);
    impl_->ws[std::move(path)] = WsRoute{std::move(greeting), std::move(on_message)};
}

// Returns a copy, so the caller can go through it while the server keeps logging.
std::vector<LoggedRequest> HttpsServer::requests() const {
    std::lock_guard lock(impl_->mu);
    return impl_->log;
}

// Compares without the query: "/a" also finds a request for "/a?x=1".
std::vector<LoggedRequest> HttpsServer::requests_to(std::string_view path) const {
    std::lock_guard lock(impl_->mu);
    std::vector<LoggedRequest> out;
    for (const auto& r : impl_->log)
        if (r.path == path) out.push_back(r);
    return out;
}

// Empties the log but leaves the routes and the connection count as they are.
void HttpsServer::clear_log() {
    std::lock_guard lock(impl_->mu);
    impl_->log.clear();
}

}  // namespace korvi::testing
