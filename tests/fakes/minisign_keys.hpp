#pragma once
// Minisign keys and signatures made at test time by Debian's minisign tool, and the tool's own verdict
// on a signature. Key pairs have no password. Texts come in two forms: the files as minisign writes
// them, and the one-line base64 form the launcher is handed.

#include <filesystem>
#include <string>
#include <string_view>

#include "fakes/test_support.hpp"

namespace korvi::testing {

/// Standard base64 with padding, no line breaks.
std::string base64_encode(std::string_view bytes);

class MinisignKey {
public:
    /// Generates a fresh key pair in a folder of its own. A failure of the tool fails the calling test
    /// (ADD_FAILURE) and leaves an unusable key.
    MinisignKey();
    MinisignKey(const MinisignKey&) = delete;
    MinisignKey& operator=(const MinisignKey&) = delete;

    /// The public key file as minisign wrote it.
    std::string public_key_file_text() const;
    const std::filesystem::path& public_key_path() const { return public_key_; }
    /// The launcher's form of the public key: base64 of the file (152 characters).
    std::string public_key_text() const { return base64_encode(public_key_file_text()); }

    /// Signs `data` and returns the signature file as minisign wrote it: prehashed ("ED") unless
    /// `legacy` ("Ed", minisign -l); with `trusted_comment` when not empty.
    std::string sign_file_text(std::string_view data, bool legacy = false, std::string_view trusted_comment = {}) const;
    /// The launcher's form of the same signature: base64 of the file.
    std::string sign(std::string_view data, bool legacy = false, std::string_view trusted_comment = {}) const {
        return base64_encode(sign_file_text(data, legacy, trusted_comment));
    }

private:
    TmpDir dir_;
    std::filesystem::path public_key_;
    std::filesystem::path secret_key_;
};

/// minisign -V's verdict on `data` with the signature file text `signature_file` and the public key
/// file text `public_key_file`: true when the tool accepts it.
bool minisign_tool_accepts(std::string_view data, std::string_view signature_file, std::string_view public_key_file);

}  // namespace korvi::testing
