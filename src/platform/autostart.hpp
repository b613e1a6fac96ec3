#pragma once
// Start with the desktop session: an XDG autostart entry on Linux whose command ends with
// "--autostart".

#include "base/result.hpp"

namespace korvi::platform {

class Autostart {
public:
    virtual ~Autostart() = default;
    virtual base::Result<bool> is_enabled() = 0;
    virtual base::Status enable() = 0;
    virtual base::Status disable() = 0;
};

}  // namespace korvi::platform
