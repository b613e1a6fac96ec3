#include "linux/hotkey_keysyms.hpp"

namespace korvi::shell {

std::uint32_t vk_to_keysym(std::uint16_t vk) {
    if (vk >= 112 && vk <= 135) return 0xFFBEu + (vk - 112u);  // F1..F24
    if (vk >= 65 && vk <= 90) return 0x61u + (vk - 65u);       // a..z (the unshifted symbol)
    if (vk >= 48 && vk <= 57) return 0x30u + (vk - 48u);       // 0..9
    if (vk >= 96 && vk <= 105) return 0xFFB0u + (vk - 96u);    // keypad 0..9
    switch (vk) {
        case 19: return 0xFF13;   // Pause
        case 33: return 0xFF55;   // Page Up (Prior)
        case 34: return 0xFF56;   // Page Down (Next)
        case 35: return 0xFF57;   // End
        case 36: return 0xFF50;   // Home
        case 45: return 0xFF63;   // Insert
        case 145: return 0xFF14;  // Scroll Lock
        default: return 0;
    }
}

}  // namespace korvi::shell
