#pragma once
// Everything the core needs of the operating system, filled by shell/linux/main.cpp for the product,
// by shell/null for headless runs and by tests with fakes.

#include "platform/autostart.hpp"
#include "platform/credential_store.hpp"
#include "platform/opener.hpp"
#include "platform/tray.hpp"
#include "platform/web_host.hpp"

namespace korvi::platform {

struct Platform {
    WebHost& web;
    Opener& opener;
    Autostart& autostart;
    Tray& tray;
    CredentialStore& credentials;
};

/// The operating-system token of this build ("linux" here, "windows" on Windows).
inline constexpr const char* os_token() {
#if defined(_WIN32)
    return "windows";
#else
    return "linux";
#endif
}

}  // namespace korvi::platform
