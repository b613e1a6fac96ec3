#pragma once
// Headless implementations of the platform seam: no windows, no tray, no keyring. Used by korvi-drive
// without --windows and by any run without a display.

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/platform.hpp"
#include "platform/screen_capture.hpp"

namespace korvi::shell {

class NullWebHost : public platform::WebHost {
public:
    /// Receives every event: target label ("" for every window), name, payload JSON text.
    std::function<void(std::string_view, std::string_view, const std::string&)> on_emit;
    /// Receives the exit code of quit().
    std::function<void(int)> on_quit;

    base::Status create_window(const platform::WindowSpec& spec) override;
    bool has_window(std::string_view label) const override;
    base::Result<nlohmann::json> window_op(std::string_view label, platform::WindowOp op,
                                           const nlohmann::json& arg) override;
    void emit(std::string_view target_label, std::string_view event, std::string payload_json) override;
    void post(std::function<void()> fn) override;
    void quit(int code) override;

private:
    mutable std::mutex mutex_;
    std::set<std::string, std::less<>> windows_;
    std::map<std::string, std::function<void()>, std::less<>> destroyed_;
};

class NullOpener : public platform::Opener {
public:
    base::Status open_uri(std::string_view uri) override;
    base::Status open_path(std::string_view path) override;
    bool has_scheme_handler(std::string_view) override { return false; }
};

class NullAutostart : public platform::Autostart {
public:
    base::Result<bool> is_enabled() override { return enabled_; }
    base::Status enable() override { enabled_ = true; return {}; }
    base::Status disable() override { enabled_ = false; return {}; }
private:
    bool enabled_ = false;
};

class NullTray : public platform::Tray {
public:
    base::Status show(const std::vector<platform::TrayItem>&, std::string) override;
    void set_menu(const std::vector<platform::TrayItem>&) override {}
    void set_tooltip(const std::string&) override {}
};

class NullCredentialStore : public platform::CredentialStore {
public:
    bool available() override { return false; }
    base::Result<std::optional<base::SecretBuffer>> read(std::string_view, std::string_view) override;
    base::Status write(std::string_view, std::string_view, const base::SecretBuffer&) override;
    base::Status remove(std::string_view, std::string_view) override;
};

/// No display: the screen can never be shared.
class NullScreenCapture : public platform::ScreenCapture {
public:
    bool available() const override { return false; }
};

}  // namespace korvi::shell
