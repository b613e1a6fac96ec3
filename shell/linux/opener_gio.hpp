#pragma once
// The desktop's opener through GIO: a link or a folder goes to the user's default program as one
// argument. Nothing is ever run through a shell.

#include "platform/opener.hpp"

namespace korvi::shell {

class GioOpener final : public platform::Opener {
public:
    /// Fails (kind local) for a text without a scheme, with a control character, or that no program
    /// takes. Runs on: any thread.
    base::Status open_uri(std::string_view uri) override;
    /// Fails (kind local) for a path that is not absolute or holds a control character.
    base::Status open_path(std::string_view path) override;
    bool has_scheme_handler(std::string_view scheme) override;
};

}  // namespace korvi::shell
