/*
 * Runs one HTTPS request at a time per call on libcurl and turns the outcome into a Response or a
 * base::Error. The awaitable send offloads to send_blocking, which makes a fresh easy handle,
 * attaches the client's shared connection cache, and lets two callbacks fill a Transfer on its own
 * stack while curl_easy_perform blocks. Afterwards the failure causes are tested from the most
 * specific to the general libcurl code. Concurrent calls share only the share handle, guarded by
 * its mutexes, and the test seams, which each call copies as a pointer under a lock.
 */
#include "http/http_client.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <curl/curl.h>

#include "config/app_config.hpp"
#include "base/clock.hpp"
#include "base/library_memory.hpp"
#include "base/log.hpp"
#include "http/http_texts.hpp"
#include "http/curl_setup.hpp"
#include "http/loopback_routes.hpp"
#include "platform/platform.hpp"

namespace korvi::http {

namespace {

using namespace detail;

// Folds ASCII letters only, so the result does not depend on the locale. The size test must come
// first, because std::equal reads as many characters from b as a has.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// State one transfer's callbacks write into. The callbacks never throw.
struct Transfer {
    Response response;
    // Tells transport_error whether a lost connection broke off an answer or came before one.
    bool head_received = false;
    // Needed because libcurl reports a callback that returns 0 as a plain write error, whether the
    // cause was the limit or an exception.
    bool too_large = false;
    std::size_t limit = body_cap;
    CURL* easy = nullptr;
    const Request* request = nullptr;
};

// libcurl passes one complete header line per call. Returning anything but n aborts the transfer,
// and an exception must not unwind through libcurl's C frames, so it becomes 0.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    try {
        std::string_view line(data, n);
        if (line.starts_with("HTTP/")) {
            // A new status line: an interim (1xx) answer's headers are dropped.
            t->response.headers.clear();
            return n;
        }
        line = trim_ws(line);
        if (line.empty()) {
            t->head_received = true;
            return n;
        }
        auto colon = line.find(':');
        if (colon == std::string_view::npos) return n;
        // Splits at the first colon only: "Name: a:b" gives "Name" and "a:b".
        t->response.headers.push_back({std::string(trim_ws(line.substr(0, colon))),
                                       std::string(trim_ws(line.substr(colon + 1)))});
        return n;
    } catch (...) {
        return 0;
    }
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    // Catches answers that announce no length. With the default limit and 4,194,000 bytes held, a
    // chunk of 304 is accepted and one of 305 ends the transfer.
    if (t->response.body.size() + n > t->limit) {
        t->too_large = true;
        return 0;  // ends the transfer; the chunk is dropped
    }
    try {
        t->response.body.append(data, n);
        // An exception thrown by on_chunk is caught below and aborts the transfer.
        if (t->request->on_chunk) {
            long code = 0;
            curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
            // libcurl gives -1 when the answer had no Content-Length, which on_chunk receives as
            // nullopt.
            curl_off_t length = -1;
            curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            if (code >= 200 && code <= 299)
                t->request->on_chunk(n, length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                                    : std::nullopt);
        }
    } catch (...) {
        return 0;
    }
    return n;
}

}  // namespace

// Deriving from LoopbackRoutes lets a Seams pointer, or null when none are set, go straight to the
// set-up helpers.
struct HttpClient::Seams : LoopbackRoutes {
    std::chrono::milliseconds total_timeout = http::total_timeout;
};

// The view points into `headers` and is valid only while that list is alive and unchanged.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
    for (const auto& h : headers)
        if (iequals(h.name, name)) return std::string_view(h.value);
    return std::nullopt;
}

std::string user_agent_text() {
    return "DVN-Launcher/" + std::string(config::app_version) + " (" + platform::os_token() + ")";
}

HttpClient::HttpClient() : user_agent_(user_agent_text()) {
    // One mutex for each kind of data libcurl can share. The array must exist before make_share
    // receives its pointer.
    share_locks_ = std::make_unique<std::mutex[]>(CURL_LOCK_DATA_LAST);
    share_ = make_share(share_locks_.get());
}

HttpClient::~HttpClient() {
    // Runs before the members are destroyed, so the lock array is still there during the clean-up.
    // No transfer may still be using the share.
    if (share_) curl_share_cleanup(static_cast<CURLSH*>(share_));
}

// The CA files are read before the lock is taken, so requests wait only for the pointer swap.
// Transfers already running keep the seams they started with; nullopt clears them for later ones.
void HttpClient::set_test_seams(std::optional<TestSeams> seams) {
    std::shared_ptr<const Seams> built;
    if (seams) {
        auto s = std::make_shared<Seams>();
        static_cast<LoopbackRoutes&>(*s) = make_loopback_routes(seams->connect, seams->extra_ca_file, seams->loopback_only);
        s->total_timeout = seams->total_timeout;
        built = std::move(s);
    }
    std::lock_guard lock(seams_mutex_);
    seams_ = std::move(built);
}

std::shared_ptr<const HttpClient::Seams> HttpClient::seams() const {
    std::lock_guard lock(seams_mutex_);
    return seams_;
}

base::Result<Response> HttpClient::send_blocking(const Request& request) const {
    Easy easy(curl_easy_init());
    if (!easy) return base::Error::server(texts::connection_failed, "curl_easy_init failed");
    CURL* c = easy.get();
    auto test = seams();
    // The text handed to the transfer is the one the policy passed, checked once more as it stands.
    if (!request.url.still_checked()) return base::Error::invalid(texts::malformed_url, "the address changed after its check");
    std::string url = request.url.text();
    if (auto refused = loopback_refusal(test.get(), request.url)) return *refused;

    Slist headers;
    Slist connect_to;
    bool ok = set_fixed_options(c, url, user_agent_, share_);
    // After the first refusal `ok` stays false and later options are skipped, so one check before
    // the transfer covers them all.
    auto set = [&](CURLoption opt, auto value) { ok = ok && curl_easy_setopt(c, opt, value) == CURLE_OK; };
    Transfer transfer;
    transfer.easy = c;
    transfer.request = &request;
    if (request.body_limit > 0) transfer.limit = request.body_limit;
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.limit));
    // Time-outs are timers of the core: they follow the process clock (a scaled clock shortens them).
    set(CURLOPT_CONNECTTIMEOUT_MS, real_timeout_ms(connect_timeout, test.get()));
    // The request's own limit wins, then the test seams', then the default: a request asking for
    // 60 s keeps 60 s even when the seams say 2 s.
    auto total = request.total_timeout ? *request.total_timeout : (test ? test->total_timeout : total_timeout);
    set(CURLOPT_TIMEOUT_MS, real_timeout_ms(total, test.get()));

    set(CURLOPT_HEADERFUNCTION, on_header);
    set(CURLOPT_HEADERDATA, &transfer);
    set(CURLOPT_WRITEFUNCTION, on_body);
    set(CURLOPT_WRITEDATA, &transfer);

    SendOnce once;
    ok = ok && set_send_once(c, once, request.method);
    ok = ok && set_loopback_routes(c, test.get(), connect_to);
    // Every line is added before the list is handed over, because libcurl keeps the list's pointer
    // and does not copy it. `headers` must therefore outlive the transfer.
    ok = ok && add_request_headers(headers, request);
    // Large bodies would otherwise wait for "100 Continue" first.
    ok = ok && slist_add(headers, "Expect:");
    set(CURLOPT_HTTPHEADER, headers.get());

    const std::string& m = request.method;
    if (m == "GET") {
        set(CURLOPT_HTTPGET, 1L);
    } else if (m == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
    } else {
        // CUSTOMREQUEST replaces only the verb; POSTFIELDS makes libcurl send a body. The explicit
        // size lets the body contain zero bytes, and since libcurl does not copy it, request.body
        // must stay unchanged until the transfer ends.
        if (m == "POST") {
            set(CURLOPT_POST, 1L);
        } else {
            set(CURLOPT_CUSTOMREQUEST, m.c_str());
        }
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        set(CURLOPT_POSTFIELDS, request.body.data());
    }
    if (!ok) return base::Error::server(texts::connection_failed, "curl option refused");

    CURLcode rc = curl_easy_perform(c);
    // The header list held the bearer token.
    for (curl_slist* l = headers.get(); l; l = l->next) {
        // Done before the result is judged, so failed transfers have their line wiped too.
        if (std::string_view(l->data).starts_with("Authorization:")) {
            std::fill(l->data, l->data + std::char_traits<char>::length(l->data), '\0');
        }
    }
    // Must precede transport_error, whose default case would report this abort as a server failure
    // instead of an unreachable server.
    if (once.refused) return resend_refused_error();
    // The flag covers bytes counted in on_body; the libcurl code covers a length announced above
    // the limit.
    if (transfer.too_large || rc == CURLE_FILESIZE_EXCEEDED) return base::Error::server(texts::too_much_data);
    if (rc != CURLE_OK) return transport_error(rc, transfer.head_received);

    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    transfer.response.status = static_cast<std::uint16_t>(code);
    return std::move(transfer.response);
}

// `request` is taken by value so that the reference captured below stays valid across the
// suspension. The client itself must also outlive the task.
base::Task<base::Result<Response>> HttpClient::send(base::Runtime& runtime, Request request) const {
    // The request stays in this frame until the transfer is over.
    auto work = [this, &request] { return send_blocking(request); };
    auto result = co_await runtime.offload(work);
    co_return result;
}

HttpClient& http_client() {
    static HttpClient client;
    return client;
}

base::Error transport_error(int curl_code, bool head_received) {
    auto code = static_cast<CURLcode>(curl_code);
    std::string detail = curl_easy_strerror(code);
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return base::Error::offline(texts::timed_out, detail);
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SEND_ERROR:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return base::Error::offline(texts::unreachable, detail);
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
            // A reset before the answer's head counts as not reaching the server.
            if (!head_received) return base::Error::offline(texts::unreachable, detail);
            return base::Error::server(texts::connection_failed, detail);
        // A write error after an exception in on_header or on_body ends up here.
        default:
            return base::Error::server(texts::connection_failed, detail);
    }
}

std::optional<std::uint64_t> retry_after_ms(const Headers& headers) {
    auto raw = find_header(headers, "Retry-After");
    if (!raw) return std::nullopt;
    for (char ch : *raw) {
        // Without the cast, bytes above 0x7F would be negative where char is signed.
        auto u = static_cast<unsigned char>(ch);
        if (!(u == '\t' || (u >= 0x20 && u < 0x7F))) return std::nullopt;
    }
    std::string_view v = *raw;
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    // Drops a single sign: "+5" gives 5000, while "++5" fails at the second plus and "+" alone is
    // empty.
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return std::nullopt;
    std::uint64_t seconds = 0;
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    for (char ch : v) {
        if (ch < '0' || ch > '9') return std::nullopt;
        auto digit = static_cast<std::uint64_t>(ch - '0');
        // Tested before multiplying, so nothing wraps. With seconds at 1844674407370955161, a next
        // digit of 5 just reaches the maximum and 6 is refused.
        if (seconds > (max - digit) / 10) return std::nullopt;  // does not fit in 64 bits
        seconds = seconds * 10 + digit;
    }
    // max / 1000 is 18446744073709551; that many seconds still convert exactly, and one more
    // saturates.
    if (seconds > max / 1000) return max;
    return seconds * 1000;
}

}  // namespace korvi::http
