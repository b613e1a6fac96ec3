#pragma once
// The save-clip hot key's Windows virtual-key codes as X keysyms: one table for every key the
// preferences accept (F1 to F24, letters, digits, number-pad digits, Pause, Page Up, Page Down, End,
// Home, Insert and Scroll Lock).

#include <cstdint>

namespace korvi::shell {

/// The keysym of a virtual-key code; 0 for a code without one.
std::uint32_t vk_to_keysym(std::uint16_t vk);

}  // namespace korvi::shell
