#include "base/library_memory.hpp"

#include <malloc.h>
#include <string.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include <curl/curl.h>
#include <openssl/crypto.h>

#include "base/log.hpp"

namespace korvi::base {

namespace {

// The whole usable size of a block is wiped: the library only knows the size it asked for, and the
// allocator may have handed out more, which a shrinking realloc below keeps in use.
void wipe_block(void* p) noexcept {
    if (p) explicit_bzero(p, malloc_usable_size(p));
}

void* wiping_malloc(std::size_t n) noexcept { return std::malloc(n); }

void wiping_free(void* p) noexcept {
    wipe_block(p);
    std::free(p);
}

void* wiping_calloc(std::size_t count, std::size_t n) noexcept { return std::calloc(count, n); }

// Never grows a block in place behind the caller's back: a larger block is a fresh one, the old one is
// wiped after the copy. A request that the block already holds keeps it. Size 0 frees, as realloc does.
void* wiping_realloc(void* p, std::size_t n) noexcept {
    if (!p) return std::malloc(n);
    if (n == 0) {
        wiping_free(p);
        return nullptr;
    }
    const std::size_t have = malloc_usable_size(p);
    if (n <= have) return p;
    void* q = std::malloc(n);
    if (!q) return nullptr;  // the old block stays valid, as with realloc
    std::memcpy(q, p, have);
    wiping_free(p);
    return q;
}

char* wiping_strdup(const char* s) noexcept {
    const std::size_t n = std::strlen(s) + 1;
    auto* d = static_cast<char*>(std::malloc(n));
    if (d) std::memcpy(d, s, n);
    return d;
}

void* ssl_malloc(std::size_t n, const char*, int) { return wiping_malloc(n); }
void* ssl_realloc(void* p, std::size_t n, const char*, int) { return wiping_realloc(p, n); }
void ssl_free(void* p, const char*, int) { wiping_free(p); }

bool install_once() {
    // OpenSSL first: libcurl's initialisation sets up OpenSSL, which allocates.
    const bool ssl = CRYPTO_set_mem_functions(ssl_malloc, ssl_realloc, ssl_free) == 1;
    const bool curl = curl_global_init_mem(CURL_GLOBAL_DEFAULT, wiping_malloc, wiping_free, wiping_realloc,
                                           wiping_strdup, wiping_calloc) == CURLE_OK;
    return ssl && curl;
}

// Loading the core installs them before any static initialiser or main can reach either library.
[[maybe_unused]] const bool installed_at_load = install_wiping_library_allocators();

}  // namespace

bool install_wiping_library_allocators() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        ok = install_once();
        if (!ok) log_warn("memory", "libcurl or OpenSSL was used before its wiping allocator could be installed");
    });
    return ok;
}

}  // namespace korvi::base
