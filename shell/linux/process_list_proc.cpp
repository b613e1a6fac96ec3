/*
 * Names running processes from /proc: the numeric folders are the process ids, read_proc_names
 * gathers up to three names for each, and process_image_name picks the first that is not empty.
 */
#include "linux/process_list_proc.hpp"

#include <dirent.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>

namespace korvi::shell {

namespace {

// "/usr/bin/foo" gives "foo", a text without a slash is returned whole, and one ending in a slash
// gives an empty name.
std::string base_name(std::string_view path) {
    auto cut = path.find_last_of('/');
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

bool is_pid(const char* name) {
    if (!*name) return false;
    for (const char* p = name; *p; ++p)
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    return true;
}

}  // namespace

ProcNames read_proc_names(long pid) {
    ProcNames out;
    if (pid <= 0) return out;
    std::string proc = "/proc/" + std::to_string(pid);
    std::error_code ec;
    // Fails for kernel threads, for processes that have ended and for those the user may not
    // inspect; the names below then serve instead.
    auto exe = std::filesystem::read_symlink(proc + "/exe", ec);
    if (!ec) {
        std::string target = exe.string();
        constexpr std::string_view deleted = " (deleted)";
        if (target.size() > deleted.size() && target.ends_with(deleted)) target.resize(target.size() - deleted.size());
        out.exe = base_name(target);
    }
    std::ifstream cmd(proc + "/cmdline", std::ios::binary);
    std::string first;
    // Arguments in cmdline are separated by NUL bytes, so reading up to the first one gives the
    // program's own argument.
    std::getline(cmd, first, '\0');
    out.command = base_name(first);
    std::ifstream comm(proc + "/comm");
    std::getline(comm, out.comm);
    return out;
}

std::string process_image_name(const ProcNames& names) {
    if (!names.exe.empty()) return names.exe;
    if (!names.command.empty()) return names.command;
    return names.comm;
}

std::vector<std::string> ProcProcessList::image_names() {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("/proc"), closedir);
    if (!dir) return names;
    while (dirent* e = readdir(dir.get())) {
        // Skips entries such as "self" or "meminfo".
        if (!is_pid(e->d_name)) continue;
        std::string name = process_image_name(read_proc_names(std::strtol(e->d_name, nullptr, 10)));
        // A process can end between the listing and the reads; it then has no name and is left
        // out.
        if (!name.empty()) names.push_back(std::move(name));
    }
    return names;
}

std::optional<std::string> ProcProcessList::image_name_of(std::uint32_t pid) {
    std::string name = process_image_name(read_proc_names(static_cast<long>(pid)));
    if (name.empty()) return std::nullopt;
    return name;
}

}  // namespace korvi::shell
