#include "base/atomic_file.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvi::base {

namespace {
std::string errno_detail(const char* what, const std::filesystem::path& p) {
    return std::string(what) + " " + p.string() + ": " + std::strerror(errno);
}

bool write_all(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// Flushes the folder entry of a finished rename; failures here do not undo the rename.
void sync_parent(const std::filesystem::path& target) {
    auto dir = target.parent_path();
    if (dir.empty()) dir = ".";
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}
}  // namespace

Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes, std::string_view failure_text) {
    std::filesystem::path part = target;
    part += ".part";
    // O_EXCL would refuse a ".part" left by a crash; an old one is replaced instead. A folder or other
    // non-file in its place makes open fail and is left alone.
    constexpr int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW;
    int fd = ::open(part.c_str(), flags, 0644);
    if (fd < 0 && errno == ELOOP) {
        // A link left in the ".part" place is never written through; it is replaced by a plain file.
        ::unlink(part.c_str());
        fd = ::open(part.c_str(), flags, 0644);
    }
    if (fd < 0) return Error::local(failure_text, errno_detail("open", part));
    bool ok = write_all(fd, bytes);
    std::string detail;
    if (!ok) detail = errno_detail("write", part);
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        detail = errno_detail("fsync", part);
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        detail = errno_detail("close", part);
    }
    if (ok && ::rename(part.c_str(), target.c_str()) != 0) {
        ok = false;
        detail = errno_detail("rename", target);
    }
    if (!ok) {
        ::unlink(part.c_str());
        return Error::local(failure_text, detail);
    }
    sync_parent(target);
    return {};
}

Result<std::string> read_file_limited(const std::filesystem::path& path, std::size_t max_bytes,
                                      std::string_view failure_text) {
    // O_NONBLOCK keeps a FIFO in the file's place from hanging the open; it changes nothing for files.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Error::local(failure_text, errno_detail("open", path));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Error::local(failure_text, "not a regular file: " + path.string());
    }
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
        ::close(fd);
        return Error::local(failure_text, "file too large: " + path.string());
    }
    std::string out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::string d = errno_detail("read", path);
            ::close(fd);
            return Error::local(failure_text, d);
        }
        if (n == 0) break;
        // The file may grow while it is read: the limit holds for what is read, not only the size.
        if (out.size() + static_cast<std::size_t>(n) > max_bytes) {
            ::close(fd);
            return Error::local(failure_text, "file too large: " + path.string());
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace korvi::base
