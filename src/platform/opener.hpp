#pragma once
// The desktop's opener for links and folders. Always an address or a path handed over as one
// argument, never a shell string.

#include <string_view>

#include "base/result.hpp"

namespace korvi::platform {

class Opener {
public:
    virtual ~Opener() = default;
    /// Opens a URI (https:, mailto:, fivem:, file: ...) with the user's default handler.
    virtual base::Status open_uri(std::string_view uri) = 0;
    /// Opens a local folder or file with the user's default handler.
    virtual base::Status open_path(std::string_view path) = 0;
    /// Whether some program handles links of this scheme ("fivem", "mtasa").
    virtual bool has_scheme_handler(std::string_view scheme) = 0;
};

}  // namespace korvi::platform
