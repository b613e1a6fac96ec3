// The signature check against Debian's minisign: keys and signatures are made by the tool at test time,
// and the tool's own verdict (minisign -V) judges every file-level case. The base64 transport form
// around the files is the launcher's own and is checked directly.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fakes/minisign_keys.hpp"
#include "mods/minisign.hpp"

namespace {

using korvi::mods::decode_base64_strict;
using korvi::mods::minisign_verify;
using korvi::testing::base64_encode;
using korvi::testing::MinisignKey;

// Splits at line feeds and drops them. A line feed at the end adds no empty line, and a last line
// without one is still returned: "a\nb\n" and "a\nb" both give {a, b}. An empty file gives no
// lines.
std::vector<std::string> lines_of(const std::string& file) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < file.size()) {
        std::size_t end = file.find('\n', start);
        if (end == std::string::npos) end = file.size();
        lines.push_back(file.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Puts a line feed after each line, the last one included, so it undoes lines_of for a file that
// ends in one. The cases edit lines by position: 1 is the signature or key, 2 the trusted comment,
// 3 the global signature.
std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

/// Replaces one base64 character of a line by another of the alphabet, keeping the line decodable.
std::string flip_char(std::string line, std::size_t at) {
    // The position must not be one of the '=' signs at the end, or the line would no longer decode
    // and the case would test something else.
    line[at] = line[at] == 'A' ? 'B' : 'A';
    return line;
}

/// Re-encodes the signature line with its algorithm bytes replaced.
std::string with_algorithm(const std::string& sig_line, const char* alg) {
    std::string raw;
    EXPECT_TRUE(decode_base64_strict(sig_line, raw));
    // The first two decoded bytes name the algorithm. The key id and signature after them stay as
    // they were, so the label is the only difference.
    raw[0] = alg[0];
    raw[1] = alg[1];
    return base64_encode(raw);
}

// One expectation per case serves two judges: both the minisign tool and the launcher's check must
// give this answer.
struct FileCase {
    const char* name;
    bool expected;
    // Builds data, signature file and public key file from the fixture's keys.
    std::function<void(std::string& data, std::string& sig, std::string& pub)> build;
};

// Holds two key pairs that the tests of this suite share, so they are generated once and not
// before every test. The tests only sign with them and read their public halves, so their order
// doesn't matter.
class MinisignVerify : public ::testing::Test {
protected:
    // The framework calls this once before the suite's first test. It is static, so the keys have
    // to be static members too.
    static void SetUpTestSuite() {
        key_ = new MinisignKey;
        other_ = new MinisignKey;
    }
    static void TearDownTestSuite() {
        delete key_;
        delete other_;
    }
    static MinisignKey* key_;
    static MinisignKey* other_;
};
MinisignKey* MinisignVerify::key_ = nullptr;
MinisignKey* MinisignVerify::other_ = nullptr;

TEST_F(MinisignVerify, AgreesWithTheMinisignToolOnGoodAndTamperedFiles) {
    const std::string message = "{\"schema\":1,\"serial\":7}\n";
    // The second argument picks the form: false signs a hash of the data, true signs the data
    // itself. The last one is the trusted comment, which a case below changes to "serial 8".
    const std::string prehashed = key_->sign_file_text(message, false, "serial 7");
    const std::string legacy = key_->sign_file_text(message, true, "serial 7");
    const std::string pub = key_->public_key_file_text();

    // The builders capture the texts above by reference and run later, in the loop, so these
    // locals must live as long as the list does.
    const std::vector<FileCase> cases = {
        {"prehashed signature", true, [&](auto& d, auto& s, auto& p) { d = message, s = prehashed, p = pub; }},
        {"legacy signature", true, [&](auto& d, auto& s, auto& p) { d = message, s = legacy, p = pub; }},
        {"empty data", true,
         [&](auto& d, auto& s, auto& p) { d = "", s = key_->sign_file_text("", false), p = pub; }},
        {"empty data, legacy", true,
         [&](auto& d, auto& s, auto& p) { d = "", s = key_->sign_file_text("", true), p = pub; }},
        {"one changed data byte", false,
         [&](auto& d, auto& s, auto& p) { d = message, d[3] ^= 1, s = prehashed, p = pub; }},
        {"changed white space in the data", false,
         [&](auto& d, auto& s, auto& p) { d = message + " ", s = prehashed, p = pub; }},
        {"one changed byte of a legacy-signed text", false,
         [&](auto& d, auto& s, auto& p) { d = message, d[0] = '[', s = legacy, p = pub; }},
        {"changed signature bytes", false,
         [&](auto& d, auto& s, auto& p) {
             auto l = lines_of(prehashed);
             // Character 40 stands at byte 30 of the decoded line (40 × 6 / 8). Two algorithm
             // bytes and eight key id bytes come first, so the change falls inside the signature.
             l[1] = flip_char(l[1], 40);
             d = message, s = join_lines(l), p = pub;
         }},
        {"prehashed signature read as legacy", false,
         [&](auto& d, auto& s, auto& p) {
             auto l = lines_of(prehashed);
             // The signature was made over the hash, but the new label tells a verifier to check
             // it against the data itself, so it can't match.
             l[1] = with_algorithm(l[1], "Ed");
             d = message, s = join_lines(l), p = pub;
         }},
        {"legacy signature read as prehashed", false,
         [&](auto& d, auto& s, auto& p) {
             auto l = lines_of(legacy);
             l[1] = with_algorithm(l[1], "ED");
             d = message, s = join_lines(l), p = pub;
         }},
        {"changed trusted comment", false,
         [&](auto& d, auto& s, auto& p) {
             auto l = lines_of(prehashed);
             // The signature over the data still holds here. The refusal has to come from the
             // global signature, which covers the trusted comment.
             l[2] = "trusted comment: serial 8";
             d = message, s = join_lines(l), p = pub;
         }},
        {"changed global signature", false,
         [&](auto& d, auto& s, auto& p) {
             auto l = lines_of(prehashed);
             l[3] = flip_char(l[3], 10);
             d = message, s = join_lines(l), p = pub;
         }},
        {"signed by another key", false,
         [&](auto& d, auto& s, auto& p) { d = message, s = other_->sign_file_text(message), p = pub; }},
        {"another key's id on our signature", false,
         [&](auto& d, auto& s, auto& p) {
             // The signature bytes stay ours; only the key id is the other key's.
             std::string mine, theirs;
             // A failed ASSERT leaves the lambda alone, not the test: the case is then marked as
             // failed and the loop goes on with the files this builder didn't fill.
             ASSERT_TRUE(decode_base64_strict(lines_of(prehashed)[1], mine));
             ASSERT_TRUE(decode_base64_strict(lines_of(other_->public_key_file_text())[1], theirs));
             // Both decoded lines start with two algorithm bytes followed by the eight-byte key
             // id, so the same offset of 2 fits the signature and the key.
             std::copy_n(theirs.begin() + 2, 8, mine.begin() + 2);
             auto l = lines_of(prehashed);
             l[1] = base64_encode(mine);
             d = message, s = join_lines(l), p = pub;
         }},
        {"missing trusted comment line", false,
         [&](auto& d, auto& s, auto& p) {
             auto l = lines_of(prehashed);
             // The global signature moves up into the place of the trusted comment, so the file is
             // one line short and its parts no longer stand where they belong.
             l.erase(l.begin() + 2);
             d = message, s = join_lines(l), p = pub;
         }},
        {"signature line that is not base64", false,
         [&](auto& d, auto& s, auto& p) {
             auto l = lines_of(prehashed);
             l[1][5] = '*';
             d = message, s = join_lines(l), p = pub;
         }},
        {"key line of the wrong length", false,
         [&](auto& d, auto& s, auto& p) {
             auto l = lines_of(pub);
             std::string raw;
             ASSERT_TRUE(decode_base64_strict(l[1], raw));
             // A full key line has 42 bytes: 2 for the algorithm, 8 for the id and 32 for the key.
             // The 41 bytes are encoded properly again, so the length is the only fault.
             l[1] = base64_encode(raw.substr(0, 41));
             d = message, s = prehashed, p = join_lines(l);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string data, sig, pub_file;
        c.build(data, sig, pub_file);
        // The tool gets the plain files while the launcher's check gets each file as base64. Two
        // separate expectations show which of them disagrees with the table.
        EXPECT_EQ(korvi::testing::minisign_tool_accepts(data, sig, pub_file), c.expected) << "the tool's verdict";
        EXPECT_EQ(minisign_verify(data, base64_encode(sig), base64_encode(pub_file)), c.expected);
    }
}

TEST_F(MinisignVerify, TransportFormIsStrictBase64WithWhiteSpaceAroundOnly) {
    const std::string data = "catalogue bytes";
    const std::string sig = key_->sign(data);
    const std::string pub = key_->public_key_text();
    // The starting point must be accepted; if it weren't, all the refusals below would pass for
    // the wrong reason.
    ASSERT_TRUE(minisign_verify(data, sig, pub));

    // White space around the base64 isn't limited to ASCII: these are U+00A0, U+3000 and U+2028 in
    // UTF-8.
    const std::string nbsp = "\xC2\xA0", ideographic = "\xE3\x80\x80", line_sep = "\xE2\x80\xA8";
    EXPECT_TRUE(minisign_verify(data, " \t\n" + sig + "\r\n" + nbsp, ideographic + pub + line_sep + "\n"));

    std::string broken = sig;
    // Position 60 is a multiple of four, so the break falls between two whole groups. Even there,
    // where a lenient decoder would skip it, it is refused.
    broken.insert(60, "\n");
    EXPECT_FALSE(minisign_verify(data, broken, pub)) << "a line break inside the base64";
    std::string spaced = pub;
    spaced.insert(20, " ");
    EXPECT_FALSE(minisign_verify(data, sig, spaced));

    // The next cases count from the end and need exactly this sign there: one removes it, the
    // other changes the character before it.
    ASSERT_EQ(pub.back(), '=');
    EXPECT_FALSE(minisign_verify(data, sig, pub.substr(0, pub.size() - 1))) << "padding left out";
    // The key file decodes to 114 bytes: the last group holds two, so its third character has two
    // unused bits. A decoder that ignores them would read the same key.
    std::string loose = pub;
    char& c = loose[loose.size() - 2];
    // The next character of the alphabet sets the lowest unused bit. If the file ends in a line
    // feed, 0x0A, its last four bits 1010 and two zero bits make 40, which is 'o'; 41 is 'p' and
    // carries the same data.
    c = c == 'o' ? 'p' : static_cast<char>(c + 1);
    EXPECT_FALSE(minisign_verify(data, sig, loose)) << "non-zero unused bits";

    EXPECT_FALSE(minisign_verify(data, sig, ""));
    EXPECT_FALSE(minisign_verify(data, "", pub));
    // A key file with a byte that is not UTF-8 in its comment, otherwise intact.
    std::string file = key_->public_key_file_text();
    // The byte goes to the end of the first line, the comment, while the key line stays intact.
    // The refusal therefore comes from the text check on the whole file.
    file.insert(file.find('\n'), "\xFF");
    EXPECT_FALSE(minisign_verify(data, sig, base64_encode(file)));
    std::string good_file = key_->public_key_file_text();
    // The counterpart to the case above: valid text in the same place is accepted, so the byte was
    // at fault and not the longer comment.
    good_file.insert(good_file.find('\n'), " (ok)");
    EXPECT_TRUE(minisign_verify(data, sig, base64_encode(good_file))) << "the comment itself is not signed";
}

TEST(Base64Strict, CanonicalPaddingOnly) {
    struct Row {
        const char* in;
        bool ok;
        const char* out;
    };
    // One data byte leaves four unused bits and two leave two, and these must be zero. 'g' is 32,
    // or 100000, so "Zg==" is fine; 'h' is 33, or 100001, so "Zh==" is refused although it holds
    // the same "f". Padding may stand only at the very end, and '-' from the URL alphabet isn't
    // known.
    const Row rows[] = {
        {"", true, ""},       {"Zg==", true, "f"},   {"Zm8=", true, "fo"},   {"Zm9v", true, "foo"},
        {"Zm9vYg==", true, "foob"},                  {"Zh==", false, ""},    {"Zm9=", false, ""},
        {"Zg=", false, ""},   {"Zg", false, ""},     {"Z===", false, ""},    {"Zg==Zg==", false, ""},
        {"Zm9v\n", false, ""}, {"Zm-v", false, ""},  {"Z=g=", false, ""},    {"=Zg=", false, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.in);
        std::string out;
        EXPECT_EQ(decode_base64_strict(r.in, out), r.ok);
        // After a refusal the content of out isn't checked, so callers shouldn't rely on it.
        if (r.ok) {
            EXPECT_EQ(out, r.out);
        }
    }
}

}  // namespace
