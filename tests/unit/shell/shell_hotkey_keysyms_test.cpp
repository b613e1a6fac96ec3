// The save-clip hot key's virtual-key codes as X keysyms: every key the preferences accept has one.

#include <gtest/gtest.h>

#include "linux/hotkey_keysyms.hpp"

using korvi::shell::vk_to_keysym;

TEST(HotkeyKeysyms, EveryAcceptedKeyMapsToItsKeysym) {
    struct Case {
        std::uint16_t vk;
        std::uint32_t keysym;
    } cases[] = {
        {112, 0xFFBE}, {119, 0xFFC5}, {122, 0xFFC8}, {124, 0xFFCA}, {135, 0xFFD5},  // F1, F8, F11, F13, F24
        {65, 'a'},     {90, 'z'},     {48, '0'},     {57, '9'},     {96, 0xFFB0},   {105, 0xFFB9},
        {19, 0xFF13},  {33, 0xFF55},  {34, 0xFF56},  {35, 0xFF57},  {36, 0xFF50},   {45, 0xFF63}, {145, 0xFF14},
    };
    for (const auto& c : cases) EXPECT_EQ(vk_to_keysym(c.vk), c.keysym) << c.vk;
    for (std::uint16_t vk : {0, 8, 13, 27, 91, 136, 200, 65535}) EXPECT_EQ(vk_to_keysym(vk), 0u) << vk;
}
