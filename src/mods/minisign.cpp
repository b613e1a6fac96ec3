/*
 * Checks a minisign signature over a block of bytes with OpenSSL's EVP functions. minisign_verify
 * removes two layers of base64: each outer text decodes to a small file, and lines inside that
 * file decode to raw bytes. read_public_key and read_signature turn those files into fixed-size
 * structs, and their key ids must match before any Ed25519 check runs. Two such checks must then
 * pass, one for the data and one for the trusted comment. Every failure is a plain false.
 */
#include "mods/minisign.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "base/utf8.hpp"

namespace korvi::mods {

namespace {

constexpr std::size_t key_id_size = 8;
constexpr std::size_t ed25519_key_size = 32;
constexpr std::size_t ed25519_sig_size = 64;
// Both raw forms begin with two algorithm letters and the key id; the key or the signature fills
// the rest. The readers demand these exact sizes before they index or copy.
constexpr std::size_t public_key_size = 2 + key_id_size + ed25519_key_size;   // 42
constexpr std::size_t signature_size = 2 + key_id_size + ed25519_sig_size;    // 74

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// Gives the six-bit value of a character, so 'a' is 26 and '0' is 52. Anything else is -1,
// including '=', which the decoder must handle before it asks here.
int base64_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

/// The lines of a decoded file: split at line feeds, a carriage return before a feed dropped, one final
/// line feed allowed.
std::vector<std::string_view> split_lines(std::string_view text) {
    // The lines are views into `text`, so the decoded file must outlive them.
    std::vector<std::string_view> lines;
    // "a\nb\n" gives two lines. A second final feed would leave an empty third one, and the exact
    // line counts in the readers then refuse the file.
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

struct PublicKey {
    std::array<unsigned char, key_id_size> key_id{};
    std::array<unsigned char, ed25519_key_size> key{};
};

struct Signature {
    bool prehashed = false;
    std::array<unsigned char, key_id_size> key_id{};
    std::array<unsigned char, ed25519_sig_size> signature{};
    // A view into the decoded signature file, not a copy: that string must stay alive and
    // unchanged while this struct is in use.
    std::string_view trusted_comment;
    std::array<unsigned char, ed25519_sig_size> global_signature{};
};

bool read_public_key(std::string_view file, PublicKey& out) {
    auto lines = split_lines(file);
    // The count is tested first, which makes the indexing here and below valid.
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix)) return false;
    std::string raw;
    if (!decode_base64_strict(lines[1], raw) || raw.size() != public_key_size) return false;
    // A key is marked "Ed" whichever form the signature has; only signatures may say "ED".
    if (raw[0] != 'E' || raw[1] != 'd') return false;
    std::copy_n(raw.begin() + 2, key_id_size, out.key_id.begin());
    std::copy_n(raw.begin() + 2 + key_id_size, ed25519_key_size, out.key.begin());
    return true;
}

bool read_signature(std::string_view file, Signature& out) {
    auto lines = split_lines(file);
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
        return false;
    std::string raw;
    if (!decode_base64_strict(lines[1], raw) || raw.size() != signature_size) return false;
    if (raw[0] != 'E') return false;
    // Only "ED" sets the flag and "Ed" leaves it as it was, so `out` must come in freshly
    // constructed.
    if (raw[1] == 'D') {
        out.prehashed = true;
    } else if (raw[1] != 'd') {
        return false;
    }
    std::copy_n(raw.begin() + 2, key_id_size, out.key_id.begin());
    std::copy_n(raw.begin() + 2 + key_id_size, ed25519_sig_size, out.signature.begin());
    // Drops the prefix, because the global signature covers only the text after it.
    out.trusted_comment = lines[2].substr(trusted_prefix.size());
    std::string global;
    if (!decode_base64_strict(lines[3], global) || global.size() != ed25519_sig_size) return false;
    std::copy(global.begin(), global.end(), out.global_signature.begin());
    return true;
}

// Deleters for unique_ptr, so that each early return in ed25519_verify frees what OpenSSL
// allocated.
struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

// `sig` must point at 64 readable bytes; its length is not passed and cannot be checked here.
bool ed25519_verify(const PublicKey& key, const unsigned char* sig, const unsigned char* msg, std::size_t len) {
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
    if (!pkey) return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // The digest argument is null because Ed25519 does its own hashing, and OpenSSL expects no
    // digest to be named for it.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    // Ed25519 is one-shot; an empty message still needs a valid pointer.
    static const unsigned char empty = 0;
    // Compared with 1 because OpenSSL answers 0 for a mismatch and may answer a negative number
    // for other errors, which a plain truth test would take for success.
    return EVP_DigestVerify(ctx.get(), sig, ed25519_sig_size, len ? msg : &empty, len) == 1;
}

bool blake2b512(std::string_view data, std::array<unsigned char, 64>& out) {
    unsigned int n = 0;
    return EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_blake2b512(), nullptr) == 1 && n == out.size();
}

}  // namespace

// Turns each four characters into 24 bits and those into up to three bytes: "TWE=" gives "Ma".
// Empty text succeeds with empty output, so callers must check the decoded size or content
// themselves.
bool decode_base64_strict(std::string_view text, std::string& out) {
    out.clear();
    if (text.size() % 4 != 0) return false;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const unsigned char c = static_cast<unsigned char>(text[i + k]);
            // An '=' anywhere else falls through to base64_value, which refuses it.
            if (c == '=' && last && k >= 2) {
                // Padding only at the very end, and nothing but padding after it.
                if (k == 2 && text[i + 3] != '=') return false;
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad) return false;
            v[k] = base64_value(c);
            if (v[k] < 0) return false;
        }
        const std::uint32_t triple = (std::uint32_t(v[0]) << 18) | (std::uint32_t(v[1]) << 12) |
                                     (std::uint32_t(v[2]) << 6) | std::uint32_t(v[3]);
        out.push_back(static_cast<char>((triple >> 16) & 0xff));
        if (pad == 2) {
            // Two pads leave one byte, so the low 16 bits must be zero: "TQ==" is "M", while
            // "TR==" would give the same byte and is refused. One text per value is what makes the
            // encoding canonical.
            if (triple & 0xffff) return false;  // non-zero unused bits
            break;
        }
        out.push_back(static_cast<char>((triple >> 8) & 0xff));
        if (pad == 1) {
            // One pad leaves two bytes, so the low 8 bits must be zero: "TWE=" passes and "TWF="
            // does not.
            if (triple & 0xff) return false;
            break;
        }
        out.push_back(static_cast<char>(triple & 0xff));
    }
    return true;
}

bool minisign_verify(std::string_view data, std::string_view signature_text, std::string_view public_key_text) {
    std::string sig_file;
    std::string key_file;
    // White space is trimmed only around the outer text; inside it, or in the base64 lines of the
    // decoded file, it makes decoding fail.
    if (!decode_base64_strict(base::trim_white_space(signature_text), sig_file)) return false;
    if (!decode_base64_strict(base::trim_white_space(public_key_text), key_file)) return false;
    if (!base::is_valid_utf8(sig_file) || !base::is_valid_utf8(key_file)) return false;

    Signature sig;
    PublicKey key;
    if (!read_signature(sig_file, sig) || !read_public_key(key_file, key)) return false;
    // The id only names the key. A match proves nothing by itself, and the signature checks below
    // still decide.
    if (sig.key_id != key.key_id) return false;

    // The digest replaces the data as the signed message, so the Ed25519 check then sees 64 bytes
    // however large the data is.
    if (sig.prehashed) {
        std::array<unsigned char, 64> digest{};
        if (!blake2b512(data, digest)) return false;
        if (!ed25519_verify(key, sig.signature.data(), digest.data(), digest.size())) return false;
    } else {
        if (!ed25519_verify(key, sig.signature.data(), reinterpret_cast<const unsigned char*>(data.data()),
                            data.size()))
            return false;
    }

    // The global signature covers the 64 raw signature bytes followed directly by the comment, so
    // a 10-byte comment makes a message of 74 bytes. This ties the comment to this one signature.
    std::string global_message(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
    global_message.append(sig.trusted_comment);
    return ed25519_verify(key, sig.global_signature.data(),
                          reinterpret_cast<const unsigned char*>(global_message.data()), global_message.size());
}

}  // namespace korvi::mods
