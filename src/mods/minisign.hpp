#pragma once
// Minisign signature check. Keys and signatures travel as one-line texts: the standard base64 encoding
// (canonical padding, nothing else inside) of a minisign public key file and of a minisign signature
// file. Both signature forms are accepted: "ED" signs the BLAKE2b-512 digest of the data, the older
// "Ed" signs the data itself. The trusted comment is covered by the global signature.

#include <string_view>

namespace korvi::mods {

/// Whether `data` was signed with the secret key that matches `public_key_text`, and the signature's
/// trusted comment is intact. White space (the Unicode White_Space property) around either text is
/// ignored. Any malformed input is simply false; the reason is never told apart. Pure: reads no file,
/// keeps no state. Runs on: any thread.
bool minisign_verify(std::string_view data, std::string_view signature_text, std::string_view public_key_text);

/// Decodes standard base64 with canonical padding: the length a multiple of four, "=" only as the last
/// one or two characters, the unused bits of the last character zero, no other character. False for
/// anything else; `out` is then unspecified.
bool decode_base64_strict(std::string_view text, std::string& out);

}  // namespace korvi::mods
