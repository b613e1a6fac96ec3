#include "logs/log_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <re2/re2.h>

#include "logs/log_redaction.hpp"
#include "logs/logs_texts.hpp"
#include "base/utf8.hpp"

namespace korvi::logs {

namespace fs = std::filesystem;

namespace {

base::Error unreadable(std::string_view detail) { return base::Error::local(texts::log_unreadable, detail); }

// Closes the descriptor on every path out.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Whether `inner` lies below `outer`, both canonical, comparing whole components.
bool is_inside(const fs::path& outer, const fs::path& inner) {
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (i == inner.end() || *o != *i) return false;
    }
    return i != inner.end();
}

}  // namespace

bool is_log_name(std::string_view name) {
    static const RE2 re(R"(^CitizenFX[A-Za-z0-9_.\-]{0,100}\.log$)");
    return RE2::FullMatch(name, re);
}

base::Result<fs::path> resolve_log_file(std::string_view name, const std::optional<fs::path>& logs_dir) {
    if (!is_log_name(name)) return base::Error::invalid(texts::not_a_log);
    if (!logs_dir) return base::Error::not_found(texts::no_log_folder);
    std::error_code ec;
    const fs::path folder = fs::canonical(*logs_dir, ec);
    if (ec) return base::Error::not_found(texts::no_log_folder, ec.message());

    // A link named like a log is refused even when it points into the folder: the folder's own files
    // are all a log preview may show.
    const fs::path entry = folder / fs::path(std::string(name));
    const fs::file_status own = fs::symlink_status(entry, ec);
    if (ec || !fs::exists(own)) return base::Error::not_found(texts::log_gone);
    if (fs::is_symlink(own)) return base::Error::invalid(texts::not_a_log, "a symbolic link");

    const fs::path file = fs::canonical(entry, ec);
    if (ec) return base::Error::not_found(texts::log_gone, ec.message());
    if (!is_inside(folder, file)) return base::Error::invalid(texts::not_a_log, "outside the log folder");
    if (!fs::is_regular_file(fs::status(file, ec)) || ec)
        return base::Error::invalid(texts::not_a_log, "not a regular file");
    return file;
}

base::Result<LogTail> read_log_tail(const fs::path& path) {
    // No blocking open of a FIFO swapped in since the name was resolved, and no link followed.
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
    if (f.fd < 0) return unreadable("open failed");
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) return unreadable("no metadata");
    if (!S_ISREG(st.st_mode)) return unreadable("not a regular file");
    const std::uint64_t length = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;

    LogTail tail;
    if (length > tail_limit) {
        tail.truncated = true;
        if (::lseek(f.fd, static_cast<off_t>(length - tail_limit), SEEK_SET) < 0) return unreadable("seek failed");
    }
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length, tail_limit)));
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            // The file grew while it was read: take more, up to the limit.
            if (got >= tail_limit) break;
            bytes.resize(std::min(tail_limit, std::max<std::size_t>(got * 2, 65'536)));
        }
        const ssize_t n = ::read(f.fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return unreadable("read failed");
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);

    std::string_view kept = bytes;
    if (tail.truncated) {
        if (auto lf = kept.find('\n'); lf != std::string_view::npos) kept.remove_prefix(lf + 1);
    }
    tail.text = redact_log_text(base::to_valid_utf8(kept));
    return tail;
}

std::uint64_t modified_ms(const struct ::timespec& mtime) noexcept {
    if (mtime.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(mtime.tv_sec) * 1000u + static_cast<std::uint64_t>(mtime.tv_nsec) / 1'000'000u;
}

}  // namespace korvi::logs
