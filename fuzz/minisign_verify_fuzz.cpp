// Feeds arbitrary signature and key texts and data to the minisign check and the strict base64
// decoder: they must never crash, and a decoded text must encode back to exactly its input.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "mods/minisign.hpp"

namespace {
void check(bool ok) {
    if (!ok) __builtin_trap();
}

std::string encode(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = (unsigned(static_cast<unsigned char>(bytes[i])) << 16) |
                           (unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        for (int s : {18, 12, 6, 0}) out += alphabet[(v >> s) & 63];
    }
    if (const std::size_t rest = bytes.size() - i) {
        unsigned v = unsigned(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) v |= unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += rest == 2 ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// A real key and a real signature over "catalogue" keep part of the inputs near the valid structure.
constexpr std::string_view key =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQTIzRjBENzUxRDE2OUQ3QQpSV1I2blJZZGRRMC9vcm1JcHRoZmFYOXA4"
    "Ynp2LzlheFBTU3hicTN1eEljSnd2am4xZHF1VkV0Qwo=";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    std::string decoded;
    if (korvi::mods::decode_base64_strict(input, decoded)) check(encode(decoded) == input);

    // "signature \n\n key \n\n data": three parts when the separators are there.
    const auto a = input.find("\n\n");
    const auto b = a == std::string_view::npos ? a : input.find("\n\n", a + 2);
    if (b != std::string_view::npos) {
        (void)korvi::mods::minisign_verify(input.substr(b + 2), input.substr(0, a), input.substr(a + 2, b - a - 2));
    }
    // The input as a signature file (in the transport form) against the real key.
    check(!korvi::mods::minisign_verify("catalogue", encode(input), key) || input.find("untrusted comment: ") == 0);
    (void)korvi::mods::minisign_verify(input, input, key);
    return 0;
}
