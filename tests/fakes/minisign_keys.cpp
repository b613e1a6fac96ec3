/*
 * Runs the minisign command line tool through the shell to make key pairs, signatures and
 * verdicts, with files in temporary folders as the only exchange. The key folder lives as long as
 * its key object, while signing and verifying each use a folder that is removed when the call
 * returns. A tool failure while generating or signing is recorded as a test failure and execution
 * goes on.
 */
#include "fakes/minisign_keys.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace korvi::testing {

namespace {

// Single quotes keep spaces and shell characters literal; the text itself must not contain a
// single quote.
std::string shell_arg(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// With standard input at /dev/null, a tool that prompts reads end of file instead of waiting for a
// terminal.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1 </dev/null").c_str()); }

}  // namespace

std::string base64_encode(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts through unsigned char keep bytes from 0x80 up from being sign-extended into
        // the higher bits.
        const unsigned v = (unsigned(static_cast<unsigned char>(bytes[i])) << 16) |
                           (unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8) |
                           unsigned(static_cast<unsigned char>(bytes[i + 2]));
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // One leftover byte gives two characters and "==", two give three and "=". For "M" (0x4D) the
    // indexes are 19 and 16, so the result is "TQ==".
    if (const std::size_t rest = bytes.size() - i; rest) {
        unsigned v = unsigned(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) v |= unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += rest == 2 ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

MinisignKey::MinisignKey() : public_key_(dir_ / "key.pub"), secret_key_(dir_ / "key.sec") {
    if (run("minisign -G -W -p " + shell_arg(public_key_) + " -s " + shell_arg(secret_key_)) != 0)
        ADD_FAILURE() << "minisign could not generate a key pair";
}

std::string MinisignKey::public_key_file_text() const { return read_file(public_key_); }

std::string MinisignKey::sign_file_text(std::string_view data, bool legacy, std::string_view trusted_comment) const {
    TmpDir work;
    const auto message = work / "data";
    const auto signature = work / "data.minisig";
    write_file(message, std::string(data));
    std::string cmd = "minisign -S -s " + shell_arg(secret_key_) + " -m " + shell_arg(message) + " -x " + shell_arg(signature);
    if (legacy) cmd += " -l";
    // The comment is wrapped in a path only because shell_arg takes one.
    if (!trusted_comment.empty()) cmd += " -t " + shell_arg(std::filesystem::path(std::string(trusted_comment)));
    if (run(cmd) != 0) ADD_FAILURE() << "minisign could not sign";
    return read_file(signature);
}

bool minisign_tool_accepts(std::string_view data, std::string_view signature_file, std::string_view public_key_file) {
    TmpDir work;
    write_file(work / "data", std::string(data));
    write_file(work / "data.minisig", std::string(signature_file));
    write_file(work / "key.pub", std::string(public_key_file));
    return run("minisign -V -p " + shell_arg(work / "key.pub") + " -m " + shell_arg(work / "data") + " -x " +
               shell_arg(work / "data.minisig")) == 0;
}

}  // namespace korvi::testing
