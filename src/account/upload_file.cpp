/*
 * Turns one file between its base64 text and its bytes, and works out from the bytes how the file
 * is labelled. An upload is decoded first, sniff_file_kind then reads the decoded bytes, and the
 * kind it finds picks both the extension and the content type, so the extension of the given name
 * has no say. Both base64 directions share one alphabet, and the reverse table is built from it at
 * compile time. The functions keep no state between calls.
 */
#include "account/upload_file.hpp"

#include <array>

namespace korvi::account {

namespace {

constexpr std::size_t sniff_bytes = 4096;
constexpr std::size_t max_stem_chars = 60;
constexpr std::string_view base64_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverts the alphabet: the index is a byte value, the entry its six bits, so 'A' gives 0 and '/'
// gives 63. Bytes outside the alphabet keep -1, '=' included, which is why decode_base64 handles
// padding itself.
constexpr std::array<std::int8_t, 256> base64_values() {
    std::array<std::int8_t, 256> values{};
    for (auto& v : values) v = -1;
    for (std::size_t i = 0; i < base64_alphabet.size(); ++i)
        values[static_cast<unsigned char>(base64_alphabet[i])] = static_cast<std::int8_t>(i);
    return values;
}
constexpr auto base64_table = base64_values();

// The size test must come first: substr throws when at lies past the end, and sniff_file_kind is
// noexcept.
bool starts_with_bytes(std::string_view bytes, std::string_view prefix, std::size_t at = 0) {
    return bytes.size() >= at + prefix.size() && bytes.substr(at, prefix.size()) == prefix;
}

// Quotes and line breaks are not kept, which matters because multipart_body writes the name
// between quotes without escaping it.
bool kept_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
           c == '_';
}

}  // namespace

FileKind sniff_file_kind(std::string_view bytes) noexcept {
    using namespace std::string_view_literals;
    if (bytes.size() >= 8 && starts_with_bytes(bytes, "\x89PNG\r\n\x1a\n"sv)) return FileKind::png;
    if (starts_with_bytes(bytes, "\xFF\xD8\xFF"sv)) return FileKind::jpeg;
    if (starts_with_bytes(bytes, "GIF87a"sv) || starts_with_bytes(bytes, "GIF89a"sv)) return FileKind::gif;
    // RIFF is a container for several formats, so bytes 8 to 11 must also read WEBP; the four
    // length bytes between are skipped.
    if (bytes.size() >= 12 && starts_with_bytes(bytes, "RIFF"sv) && starts_with_bytes(bytes, "WEBP"sv, 8))
        return FileKind::webp;
    if (bytes.empty()) return FileKind::binary;
    for (char c : bytes.substr(0, sniff_bytes)) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and count as below
        // 0x09 without this cast.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x09 || (u >= 0x0E && u <= 0x1F)) return FileKind::binary;
    }
    return FileKind::text;
}

std::string_view file_kind_extension(FileKind kind) noexcept {
    switch (kind) {
        case FileKind::png: return "png";
        case FileKind::jpeg: return "jpg";
        case FileKind::gif: return "gif";
        case FileKind::webp: return "webp";
        case FileKind::text: return "txt";
        case FileKind::binary: break;
    }
    return {};
}

std::string_view file_kind_content_type(FileKind kind) noexcept {
    switch (kind) {
        case FileKind::png: return "image/png";
        case FileKind::jpeg: return "image/jpeg";
        case FileKind::gif: return "image/gif";
        case FileKind::webp: return "image/webp";
        case FileKind::text: return "text/plain";
        case FileKind::binary: break;
    }
    return {};
}

// Four characters make 24 bits, cut into three bytes: "TWFu" is 19, 22, 5, 46, which gives
// 0x4D616E, "Man". Empty text decodes to an empty string, not to nullopt.
std::optional<std::string> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') {
        ++padding;
        if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
    }
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            std::int8_t v = base64_table[static_cast<unsigned char>(c)];
            // '=' stands for zero only in the counted padding places of the last group; anywhere
            // else it keeps -1 and the text is refused.
            if (c == '=' && last && j >= 4 - padding) v = 0;
            if (v < 0) return std::nullopt;
            group = (group << 6) | static_cast<std::uint32_t>(v);
        }
        out += static_cast<char>((group >> 16) & 0xFF);
        if (!last || padding < 2) out += static_cast<char>((group >> 8) & 0xFF);
        if (!last || padding < 1) out += static_cast<char>(group & 0xFF);
        // The bits a padded group leaves out must be zero, so each text has one decoding.
        if (last && padding == 1 && (group & 0xFF) != 0) return std::nullopt;
        // "TQ==" passes because Q is 16 and leaves the low 16 bits zero; "TR==" would also yield
        // "M", but its 17 leaves 0x1000.
        if (last && padding == 2 && (group & 0xFFFF) != 0) return std::nullopt;
    }
    return out;
}

std::string encode_base64(std::string_view bytes) {
    std::string out;
    // Rounds up to whole groups: 4 bytes give 6 / 3 * 4 = 8 characters, the exact length.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t g = (static_cast<unsigned char>(bytes[i]) << 16) |
                                (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += base64_alphabet[(g >> 18) & 63];
        out += base64_alphabet[(g >> 12) & 63];
        out += base64_alphabet[(g >> 6) & 63];
        out += base64_alphabet[g & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One byte left over gives two characters and "==", two give three and "=". The unfilled
        // bits stay zero, as decode_base64 demands.
        std::uint32_t g = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) g |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += base64_alphabet[(g >> 18) & 63];
        out += base64_alphabet[(g >> 12) & 63];
        out += rest == 2 ? base64_alphabet[(g >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// The folder is cut before the dot is searched, so a dot in a folder name cannot shorten the stem.
// "pics\my.shot (1).png" of kind png becomes "myshot 1.png", and ".png" becomes "file.png".
std::string upload_file_name(std::string_view name, FileKind kind) {
    if (auto cut = name.find_last_of("\\/"); cut != std::string_view::npos) name = name.substr(cut + 1);
    if (auto dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
    std::string stem;
    for (char c : name) {
        if (stem.size() == max_stem_chars) break;
        if (kept_name_char(c)) stem += c;
    }
    const auto first = stem.find_first_not_of(' ');
    if (first == std::string::npos) {
        stem = "file";
    } else {
        stem = stem.substr(first, stem.find_last_not_of(' ') - first + 1);
    }
    // A binary kind would leave a bare "." at the end; prepare_upload refuses that kind before it
    // asks for a name.
    return stem + "." + std::string(file_kind_extension(kind));
}

}  // namespace korvi::account
