/*
 * Looks up commands in generated tables and decides which windows may call them. Names are found
 * by binary search, so both tables must stay sorted by name in ascending byte order. Permission
 * combines a command's window mask with the bit for the caller's label.
 */
#include "bridge/command_table.hpp"

#include <algorithm>

#include "bridge/command_table.inc"

namespace korvi::bridge {

namespace {
template <class T, std::size_t N>
const T* find_sorted(const T (&table)[N], std::string_view name) noexcept {
    auto it = std::lower_bound(std::begin(table), std::end(table), name,
                               [](const T& e, std::string_view n) { return e.name < n; });
    // lower_bound gives the first name not less than the one sought, which may be a different
    // name, hence the equality test.
    return (it != std::end(table) && it->name == name) ? it : nullptr;
}

int label_index(std::string_view label) noexcept {
    // The position is what window_bit receives, so the label order must match the masks in the
    // tables.
    for (std::size_t i = 0; i < std::size(generated::window_labels); ++i)
        if (generated::window_labels[i] == label) return static_cast<int>(i);
    return -1;
}
}  // namespace

const CommandInfo* find_command(std::string_view name) noexcept { return find_sorted(generated::commands, name); }

std::span<const CommandInfo> all_commands() noexcept { return generated::commands; }

std::span<const ShellCommandInfo> all_shell_commands() noexcept { return generated::shell_commands; }

bool is_granted(std::string_view name, std::string_view label) noexcept {
    int li = label_index(label);
    if (li < 0) return false;
    // A name in neither table keeps the empty mask and is refused. If both tables hold it, the
    // first one decides.
    std::uint8_t mask = 0;
    if (const auto* c = find_command(name))
        mask = c->windows;
    else if (const auto* s = find_sorted(generated::shell_commands, name))
        mask = s->windows;
    return (mask & window_bit(li)) != 0;
}

}  // namespace korvi::bridge
