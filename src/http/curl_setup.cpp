/*
 * Prepares libcurl for HTTPS requests: make_share does the process-wide set-up and builds the
 * share that lets handles use common connections, DNS entries and TLS sessions, and the set_
 * functions configure a single handle. A failed option on a handle comes back as false, while a
 * failure in make_share aborts the process. libcurl keeps pointers to the lock array, the lists,
 * the SendOnce record and the CA bundle, so these must outlive the transfers that use them.
 */
#include "http/curl_setup.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/clock.hpp"
#include "base/library_memory.hpp"
#include "http/http_texts.hpp"

namespace korvi::http::detail {

namespace {

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    // The user pointer is the array given to make_share, which needs CURL_LOCK_DATA_LAST mutexes,
    // one for each kind of shared data. The access mode is ignored, so readers exclude each other
    // too.
    static_cast<std::mutex*>(user)[static_cast<int>(data) % CURL_LOCK_DATA_LAST].lock();
}

void unlock_share(CURL*, curl_lock_data data, void* user) {
    // The index must be computed as in lock_share, or the wrong mutex would be released.
    static_cast<std::mutex*>(user)[static_cast<int>(data) % CURL_LOCK_DATA_LAST].unlock();
}

// libcurl calls this when a connection is ready and the request is about to be sent, so a second
// call means a resend. For a POST the first call passes, and the second sets refused and aborts; a
// GET may go out again.
int on_prerequest(void* user, char*, char*, int, int) noexcept {
    auto* once = static_cast<SendOnce*>(user);
    ++once->writes;
    if (once->writes > 1 && !once->repeat_safe) {
        once->refused = true;
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}

}  // namespace

void build_failed(std::string_view why) {
    // The views need not end in a null byte, so their lengths are passed as precisions.
    std::fprintf(stderr, "%.*s (%.*s)\n", static_cast<int>(texts::client_build_failed.size()),
                 texts::client_build_failed.data(), static_cast<int>(why.size()), why.data());
    std::abort();
}

std::string_view trim_ws(std::string_view s) {
    auto is_ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && is_ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_ws(s.back())) s.remove_suffix(1);
    // The result points into the caller's text and is valid only as long as that is; text of
    // whitespace alone gives an empty view.
    return s;
}

bool slist_add(Slist& list, const std::string& line) {
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    // On failure libcurl leaves the old list untouched, and the caller's Slist still owns it.
    if (!next) return false;
    (void)list.release();
    // For a list that is not empty, next is the same head as before. Without the release above,
    // reset would free the list it is about to hold.
    list.reset(next);
    return true;
}

void* make_share(std::mutex* locks) {
    // libcurl's global set-up, with allocators that wipe what it and OpenSSL free.
    (void)base::install_wiping_library_allocators();
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) build_failed("global init");
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    // Stops at start-up instead of letting every HTTPS request fail later.
    if (!info || !(info->features & CURL_VERSION_SSL)) build_failed("no TLS support");
    CURLSH* share = curl_share_init();
    if (!share) build_failed("share init");
    const bool ok = curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lock_share) == CURLSHE_OK &&
                    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlock_share) == CURLSHE_OK &&
                    curl_share_setopt(share, CURLSHOPT_USERDATA, locks) == CURLSHE_OK &&
                    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK &&
                    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
                    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
    if (!ok) build_failed("share options");
    return share;
}

bool set_fixed_options(CURL* c, const std::string& url, const std::string& user_agent, void* share) {
    bool ok = true;
    // After the first failure the remaining options are skipped and false is returned. The setter
    // is variadic and reads numbers as long, hence the L suffixes and casts.
    auto set = [&](CURLoption opt, auto value) { ok = ok && curl_easy_setopt(c, opt, value) == CURLE_OK; };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    set(CURLOPT_USERAGENT, user_agent.c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_SHARE, static_cast<CURLSH*>(share));
    return ok;
}

std::optional<base::Error> loopback_refusal(const LoopbackRoutes* routes, const FetchUrl& url) {
    if (routes && routes->loopback_only &&
        std::find(routes->mapped.begin(), routes->mapped.end(), url.host() + ":443") == routes->mapped.end())
        return base::Error::offline(texts::unreachable, "no loopback mapping for this host in the test build");
    return std::nullopt;
}

long real_timeout_ms(std::chrono::milliseconds d, const LoopbackRoutes* routes) {
    constexpr std::int64_t loopback_floor_ms = 2000;
    const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(base::clock().real_duration(d));
    const std::int64_t floor = routes ? std::min<std::int64_t>(loopback_floor_ms, d.count()) : 1;
    // Never 0, which libcurl would not take as a short limit. With routes, a 10,000 ms limit that
    // the clock shortens to 100 becomes 2,000, and a 500 ms limit stays at least 500.
    return static_cast<long>(std::max<std::int64_t>({1, floor, real.count()}));
}

bool set_loopback_routes(CURL* c, const LoopbackRoutes* routes, Slist& connect_to) {
    if (!routes) return true;
    bool ok = true;
    for (const auto& line : routes->connect_to) ok = ok && slist_add(connect_to, line);
    // libcurl stores this pointer without copying the list, so connect_to must live until the
    // transfer is over.
    if (connect_to) ok = ok && curl_easy_setopt(c, CURLOPT_CONNECT_TO, connect_to.get()) == CURLE_OK;
    if (!routes->ca_bundle.empty()) {
        // Only the small blob struct may be temporary; with NOCOPY the certificate bytes are read
        // from routes itself.
        curl_blob blob{const_cast<char*>(routes->ca_bundle.data()), routes->ca_bundle.size(), CURL_BLOB_NOCOPY};
        ok = ok && curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob) == CURLE_OK;
    }
    return ok;
}

bool set_send_once(CURL* c, SendOnce& once, std::string_view method) {
    // Clears the count of an earlier request; otherwise a reused record would refuse the first
    // send of a POST.
    once = SendOnce{};
    once.repeat_safe = method == "GET" || method == "HEAD";
    return curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, on_prerequest) == CURLE_OK &&
           curl_easy_setopt(c, CURLOPT_PREREQDATA, &once) == CURLE_OK;
}

base::Error resend_refused_error() {
    // As for a fresh connection that closes before the answer's head (see transport_error).
    return base::Error::offline(texts::unreachable, "the connection closed after the request was sent; it is not sent again");
}

bool add_request_headers(Slist& headers, const Request& request) {
    bool ok = true;
    for (const auto& h : request.headers) ok = ok && slist_add(headers, h.name + ": " + h.value);
    if (!request.bearer.empty()) {
        std::string auth = "Authorization: Bearer ";
        auth += request.bearer.view();
        ok = ok && slist_add(headers, auth);
        // The list holds its own copy of the line, so this one, with the bearer token in it, is
        // wiped at once, even if adding it failed.
        base::wipe_string(auth);
    }
    return ok;
}

}  // namespace korvi::http::detail
