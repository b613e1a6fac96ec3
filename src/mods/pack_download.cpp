/*
 * Streams one pack from the file host to a temporary file and gives it its final name only once
 * its length and SHA-256 match the catalogue. download_pack checks the URL and the answer's
 * status, then opens the file and handles one chunk at a time: count, hash, write, report. The
 * small helpers build the URL and names, own the descriptor and the hash context, and let a test
 * hook force a write or rename to fail. The order matters: the rename comes last, so unverified
 * bytes stay under the temporary name.
 */
#include "mods/pack_download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <openssl/evp.h>

#include "base/clock.hpp"
#include "base/clock_wait.hpp"
#include "config/app_config.hpp"
#include "http/streaming_client.hpp"
#include "mods/mods_engine.hpp"
#include "mods/mods_texts.hpp"
#include "mods/pack_files.hpp"

namespace korvi::mods {

namespace {

namespace fs = std::filesystem;

// Lets unique_ptr free the hash context on every way out of the coroutine, early returns included.
struct PackDigestDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

/// A file descriptor closed when it goes.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    void close() {
        // The member becomes -1 before the close, so a second close or the destructor does
        // nothing; otherwise it could close an unrelated file that had been given the same number.
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    }

private:
    int fd_;
};

bool fault(std::string_view step) { return engine_fault_hook && engine_fault_hook(step); }

/// Writes all of `data`; false on any failure (a full disk, a read-only folder).
bool write_all(int fd, std::string_view data) {
    if (fault("write")) return false;
    while (!data.empty()) {
        // write may take fewer bytes than offered: if 5000 of 8192 are taken, the loop goes on
        // with the remaining 3192.
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            // A signal interrupted the call before anything was written, so the same bytes are
            // offered again.
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Two lowercase digits per byte, high half first: 0xAF becomes "af". The result is compared as
// text, so the catalogue's digest must be lowercase too.
std::string hex(const unsigned char* bytes, unsigned n) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2u);
    for (unsigned i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

}  // namespace

std::string pack_url(std::string_view sha256) {
    return std::string(config::mods_base_url) + "objects/" + std::string(sha256) + ".rpf";
}

std::string temp_download_name(std::string_view sha256) {
    // Depends on the digest alone, so two downloads of the same digest into one folder must not
    // overlap. The name does not start with "korvi-", so is_pack_file_name refuses it.
    return ".korvi-download-" + std::string(sha256.substr(0, 16)) + ".part";
}

std::string with_name(std::string_view text, std::string_view name) {
    // One pass: a name that itself holds "{name}" stays as it is.
    static constexpr std::string_view placeholder = "{name}";
    std::string out;
    for (std::size_t at = 0;;) {
        const auto hit = text.find(placeholder, at);
        if (hit == std::string_view::npos) {
            out += text.substr(at);
            return out;
        }
        out += text.substr(at, hit - at);
        out += name;
        // The search goes on in the template after the placeholder, never in the inserted name,
        // which is why a name containing "{name}" cannot loop.
        at = hit + placeholder.size();
    }
}

base::Task<base::Status> download_pack(fs::path mods_dir, ModDef mod, FileDef file,
                                       DownloadProgress progress) {
    using namespace boost::asio::experimental::awaitable_operators;
    // Both paths lie directly in mods_dir, which keeps the final rename within one folder; rename
    // cannot move a file between file systems.
    const fs::path final_path = mods_dir / pack_file_name(mod.id, file.name);
    const fs::path temp_path = mods_dir / temp_download_name(file.sha256);

    auto url = http::check_fetch_url(pack_url(file.sha256));
    if (!url) co_return url.error();
    auto opened = co_await http::streaming_http_client().open(http::Request("GET", std::move(*url)));
    if (!opened) co_return opened.error();
    std::unique_ptr<http::BodyStream> body = std::move(*opened);
    // The file host's error bodies are never read.
    if (body->status() < 200 || body->status() > 299)
        co_return base::Error::server(with_name(texts::pack_unavailable, mod.name),
                                      "file host answered " + std::to_string(body->status()));

    // O_TRUNC drops what an earlier attempt left. O_NOFOLLOW refuses a link at this name,
    // O_NONBLOCK keeps the open from waiting on a pipe without a reader, and O_CLOEXEC keeps the
    // descriptor out of programs started meanwhile.
    Fd out(::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644));
    if (!out.ok()) co_return base::Error::local(texts::mods_folder_write_failed, std::strerror(errno));

    std::unique_ptr<EVP_MD_CTX, PackDigestDeleter> digest(EVP_MD_CTX_new());
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1)
        co_return base::Error::local(texts::mods_folder_write_failed, "no SHA-256");
    std::uint64_t received = 0;
    auto last_report = base::clock().monotonic_now();
    // A removal error is ignored because the caller is already returning the error that matters.
    auto drop_temp = [&] {
        out.close();
        std::error_code ignored;
        fs::remove(temp_path, ignored);
    };

    for (;;) {
        // The deadline is set anew before every chunk, on the core's clock.
        auto next = co_await (body->next_chunk() || base::sleep_for(pack_chunk_deadline));
        // Index 1 means the sleep finished first; the pending read has then been cancelled.
        if (next.index() == 1) {
            drop_temp();
            co_return base::Error::offline(texts::download_stopped, "no chunk within the deadline");
        }
        auto& chunk = std::get<0>(next);
        if (!chunk) {
            drop_temp();
            co_return chunk.error();
        }
        if (!*chunk) break;  // the end of the body
        const std::string& bytes = **chunk;
        received += bytes.size();
        // Checked before the write, so the file never grows past the published size: with 100
        // published and 90 received, a chunk of 20 makes 110 and is not written. A body that is
        // too short shows only after the loop.
        if (received > file.size) {
            drop_temp();
            co_return base::Error::server(with_name(texts::pack_too_long, mod.name), "more bytes than published");
        }
        EVP_DigestUpdate(digest.get(), bytes.data(), bytes.size());
        if (!write_all(out.get(), bytes))
            co_return base::Error::local(texts::mods_folder_full, std::strerror(errno));
        const auto now = base::clock().monotonic_now();
        // The comparison is strict and nothing is reported after the loop, so the last value
        // reported can be below the full size.
        if (progress && now - last_report > progress_interval) {
            progress(received);
            last_report = now;
        }
    }
    body.reset();
    out.close();

    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned md_len = 0;
    EVP_DigestFinal_ex(digest.get(), md, &md_len);
    // The length catches a body that ended early; the digest catches different content of the
    // right length.
    if (received != file.size || hex(md, md_len) != file.sha256) {
        drop_temp();
        co_return base::Error::server(with_name(texts::pack_mismatch, mod.name), "length or digest differs");
    }
    // rename replaces an existing pack in one step, so the final name refers to either the old
    // file or the complete new one.
    if (fault("rename") || ::rename(temp_path.c_str(), final_path.c_str()) != 0)
        co_return base::Error::local(texts::pack_move_failed, std::strerror(errno));
    co_return base::Status{};
}

}  // namespace korvi::mods
