/*
 * Keeps start-at-login as one desktop entry whose file is the whole state, looked at afresh on
 * each question. The constructor fixes the entry's path and the program's; enable() has the text
 * built and quoted, then writes it. is_enabled() scans the file for a line that switches it off,
 * and disable() deletes it.
 */
#include "linux/autostart_xdg.hpp"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "config/app_config.hpp"
#include "base/atomic_file.hpp"
#include "linux/shell_texts.hpp"

namespace korvi::shell {

namespace fs = std::filesystem;

std::string desktop_exec_quote(std::string_view exec_path) {
    // Inside a quoted Exec argument, ", `, $ and \ take a backslash; the key's value is then escaped
    // once more as a desktop-entry string (each backslash doubled), and % is written %%.
    std::string quoted = "\"";
    // The path /a$b% becomes "/a\$b%" in this pass and "/a\\$b%%" in the next, so one backslash in
    // the path ends as four.
    for (char c : exec_path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (char c : quoted) {
        if (c == '\\') out += "\\\\";
        else if (c == '%') out += "%%";
        else out += c;
    }
    return out;
}

base::Result<std::string> autostart_entry_text(std::string_view exec_path) {
    if (exec_path.empty()) return base::Error::local(texts::autostart_failed, "no program path");
    // The bytes are taken as unsigned because a signed char would make UTF-8 bytes from 0x80 up
    // negative, and they would fail the test against 0x20.
    for (unsigned char c : exec_path)
        if (c < 0x20 || c == 0x7f) return base::Error::local(texts::autostart_failed, "program path holds a control character");
    std::string t;
    t += "[Desktop Entry]\n";
    t += "Type=Application\n";
    t += "Name=" + std::string(config::product_name) + "\n";
    t += "Comment=" + std::string(config::package_description) + "\n";
    t += "Exec=" + desktop_exec_quote(exec_path) + " " + std::string(config::autostart_arg) + "\n";
    t += "Terminal=false\n";
    t += "X-GNOME-Autostart-enabled=true\n";
    return t;
}

XdgAutostart::XdgAutostart(fs::path config_home, std::string exec_path)
    : entry_(std::move(config_home) / "autostart" / (std::string(config::app_identifier) + ".desktop")),
      exec_path_(std::move(exec_path)) {}

XdgAutostart XdgAutostart::for_this_user() {
    fs::path config;
    // A relative XDG_CONFIG_HOME is passed over in favour of HOME. With neither set, config stays
    // empty, entry_ becomes a relative path and enable() refuses it.
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') config = x;
    else if (const char* h = std::getenv("HOME"); h && *h) config = fs::path(h) / ".config";
    std::error_code ec;
    // A failed read leaves the program path empty, which autostart_entry_text() rejects;
    // is_enabled() and disable() need only entry_.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return XdgAutostart(config, ec ? std::string() : self.string());
}

base::Result<bool> XdgAutostart::is_enabled() {
    std::error_code ec;
    if (!fs::is_regular_file(entry_, ec)) return false;
    auto text = base::read_file_limited(entry_, 64 * 1024, texts::autostart_failed);
    if (!text) return text.error();
    std::string_view rest = *text;
    while (!rest.empty()) {
        auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
    }
    return true;
}

base::Status XdgAutostart::enable() {
    if (entry_.parent_path().parent_path().empty() || !entry_.is_absolute())
        return base::Error::local(texts::autostart_failed, "no configuration folder");
    // Built before the folder is made, so a rejected program path leaves nothing on disk.
    auto text = autostart_entry_text(exec_path_);
    if (!text) return text.error();
    std::error_code ec;
    fs::create_directories(entry_.parent_path(), ec);
    if (ec) return base::Error::local(texts::autostart_failed, ec.message());
    return base::write_file_atomic(entry_, *text, texts::autostart_failed);
}

base::Status XdgAutostart::disable() {
    std::error_code ec;
    // A missing entry counts as success, so disable() can be repeated.
    fs::remove(entry_, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return base::Error::local(texts::autostart_failed, ec.message());
    return {};
}

}  // namespace korvi::shell
