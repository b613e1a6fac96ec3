/*
 * Writes the icon bytes to a temporary file and renames it over the final name, so a reader sees
 * either the old icon or the complete new one. private_folder runs first on the base folder and
 * then on its icons subfolder, and the file is made only when both pass. Failures come back as
 * errors with the system's reason where there is one.
 */
#include "linux/tray_icon_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace korvi::shell {

namespace fs = std::filesystem;

namespace {

std::string errno_text() { return std::strerror(errno); }

// Makes `dir` (mode 0700) or accepts it when it already is a private folder of this user.
base::Status private_folder(const fs::path& dir) {
    // The parent must exist already, since mkdir makes one level. An existing entry passes here
    // and is examined below.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return base::Error::local("cannot make the icon folder", dir.string() + ": " + errno_text());
    struct stat st {};
    // lstat does not follow a symbolic link, so a link fails the folder test even when it points
    // to a folder.
    if (::lstat(dir.c_str(), &st) != 0)
        return base::Error::local("cannot read the icon folder", dir.string() + ": " + errno_text());
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return base::Error::local("the icon folder is not a private folder", dir.string());
    // A folder that was 0755, for example, is tightened to 0700.
    if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0)
        return base::Error::local("cannot make the icon folder private", dir.string() + ": " + errno_text());
    return {};
}

}  // namespace

base::Result<fs::path> write_tray_icon(const fs::path& base, std::string_view name,
                                       std::span<const unsigned char> png) {
    if (!base.is_absolute()) return base::Error::local("no runtime folder for the tray icon");
    if (name.empty() || name.find('/') != std::string_view::npos || name.front() == '.')
        return base::Error::local("the tray icon name is not a file name");
    if (auto st = private_folder(base); !st) return st.error();
    fs::path dir = base / "icons";
    if (auto st = private_folder(dir); !st) return st.error();

    fs::path target = dir / (std::string(name) + ".png");
    std::string tmp = target.string() + ".XXXXXX";
    // mkostemp fills in the X's with an unused name, in the target's own folder so that the rename
    // stays within one file system.
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return base::Error::local("cannot write the tray icon", errno_text());
    std::size_t done = 0;
    while (done < png.size()) {
        ssize_t n = ::write(fd, png.data() + done, png.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    bool ok = done == png.size();
    std::string why = ok ? std::string() : errno_text();
    // close can report a late write error; an earlier failure keeps its own reason.
    if (::close(fd) != 0 && ok) {
        ok = false;
        why = errno_text();
    }
    if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) {
        ok = false;
        why = errno_text();
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        return base::Error::local("cannot write the tray icon", why);
    }
    return dir;
}

}  // namespace korvi::shell
