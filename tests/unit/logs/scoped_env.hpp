#pragma once
// Sets or clears environment variables for one test and puts them back when it ends.

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace korvi::testing {

class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

    /// Sets `name` to `value`; null clears it.
    void set(const char* name, const char* value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }

    /// Names that no fixture text holds, so that redaction leaves fixture texts alone.
    void neutral_names() {
        set("USERNAME", "zq-user-name");
        set("COMPUTERNAME", "zq-computer-name");
        set("HOME", "/nonexistent/zq-profile-name");
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace korvi::testing
