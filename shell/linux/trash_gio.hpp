#pragma once
// The freedesktop Trash through GIO (g_file_trash).

#include "platform/trash.hpp"

namespace korvi::shell {

class GioTrash final : public platform::Trash {
public:
    base::Status move_to_trash(std::string_view path) override;
};

}  // namespace korvi::shell
