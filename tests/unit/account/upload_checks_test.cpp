/*
 * Covers the path of an upload from picked file to multipart form: sniffing the kind from the
 * bytes, cleaning the name, strict Base64, and prepare_upload, which joins these and yields either
 * a request path with ordered parts or the first refusal that applies. The small builders at the
 * top make requests that are valid unless a test changes one thing. The last test covers the paths
 * accepted for bug images.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "account/account_texts.hpp"
#include "account/uploads.hpp"

namespace korvi::account {
namespace {

using bridge::UploadTarget;
using namespace std::string_literals;

const std::string png_magic = "\x89PNG\r\n\x1a\n"s;
const std::string jpeg_magic = "\xFF\xD8\xFF\xE0"s;

// The size is that of the whole file, signature included. The zeros after the signature make no
// real picture, but the checks look at the leading bytes and the length, so this is enough to pass
// as PNG. A size under 8 would cut the signature itself.
std::string png(std::size_t size) {
    std::string bytes = png_magic;
    bytes.resize(size, '\0');
    return bytes;
}

UploadFileArg file(std::string name, const std::string& bytes) { return {std::move(name), encode_base64(bytes)}; }

// The default id of 7 shows up again in expected paths; pass std::nullopt for a request without a
// record.
UploadRequest upload(UploadTarget target, std::vector<UploadFileArg> files, std::optional<std::uint32_t> id = 7) {
    UploadRequest r;
    r.target = target;
    r.id = id;
    r.files = std::move(files);
    return r;
}

TEST(UploadFile, SniffedKinds) {
    struct Case {
        std::string bytes;
        FileKind kind;
    };
    // A signature must be complete: seven of PNG's eight bytes give binary, while JPEG needs just
    // its first three. RIFF alone is not enough either, since WEBP must follow at offset 8. Text
    // may hold tabs, line breaks, form feeds, DEL and bytes above ASCII, but an escape character
    // makes it binary. The s suffix keeps the NUL bytes inside the RIFF literals, which a plain C
    // string would end at.
    const std::vector<Case> cases = {
        {png_magic, FileKind::png},
        {png_magic.substr(0, 7), FileKind::binary},
        {"\xFF\xD8\xFF"s, FileKind::jpeg},
        {"GIF89a"s, FileKind::gif},
        {"GIF87a..."s, FileKind::gif},
        {"RIFF\x10\0\0\0WEBPVP8 "s, FileKind::webp},
        {"RIFF\x10\0\0\0WAVEfmt "s, FileKind::binary},
        {"line one\r\n\ttab\x7F\xC3\xA9\x0B\x0C"s, FileKind::text},
        {"PK\x03\x04zip"s, FileKind::binary},
        {"text\x1B[0m"s, FileKind::binary},
        {""s, FileKind::binary},
        {std::string(4096, 'a') + "\x01"s, FileKind::text},  // only the first 4,096 bytes are looked at
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(encode_base64(c.bytes.substr(0, 16)));
        EXPECT_EQ(sniff_file_kind(c.bytes), c.kind);
    }
}

TEST(UploadFile, NamesKeepOnlyAPlainStem) {
    struct Case {
        std::string given;
        FileKind kind;
        std::string sent;
    };
    // The first case goes through every step: the folders go, then the last extension, leaving
    // "bug report (1).final"; brackets and the inner dot are dropped, giving "bug report 1final";
    // the extension then comes from the sniffed kind, so .PNG becomes .jpg. A stem with nothing
    // left becomes "file", and a long one is cut to 60 characters.
    const std::vector<Case> cases = {
        {R"(C:\shots\bug report (1).final.PNG)", FileKind::jpeg, "bug report 1final.jpg"},
        {"...png", FileKind::png, "file.png"},
        {"/home/ana/shots/noextension", FileKind::png, "noextension.png"},
        {"../../etc/passwd", FileKind::text, "passwd.txt"},
        {"folder\\", FileKind::gif, "file.gif"},
        {"  spaced name  .txt", FileKind::text, "spaced name.txt"},
        {"\xC5\xA1ljiva.webp", FileKind::webp, "ljiva.webp"},
        {std::string(70, 'n') + ".png", FileKind::png, std::string(60, 'n') + ".png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(upload_file_name(c.given, c.kind), c.sent);
    }
}

TEST(UploadFile, Base64IsStrict) {
    EXPECT_EQ(decode_base64("aGk="), "hi");
    EXPECT_EQ(decode_base64("aGV5"), "hey");
    EXPECT_EQ(decode_base64(""), "");
    // Padding is required and must stand at the end, and neither line breaks nor the URL-safe
    // alphabet are accepted. "aGl=" has the right shape, but its last letter sets one of the two
    // bits that padding leaves unused, so it is refused where "aGk=" passes.
    for (const char* bad : {"aGk", "aG=k", "a===", "aGk=\n", "aGk-", "aGl=", "=aGk"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(decode_base64(bad));
    }
    const std::string all = "\x00\x01\xFE\xFF binary"s;
    // Prefixes of 0 to 11 bytes meet every remainder of three, so encodings with no, one and two
    // padding signs all make the round trip.
    for (std::size_t n = 0; n <= all.size(); ++n) EXPECT_EQ(decode_base64(encode_base64(all.substr(0, n))), all.substr(0, n));
}

TEST(UploadChecks, RefusalsInOrder) {
    struct Case {
        const char* name;
        UploadRequest request;
        base::Error error;
    };
    auto pngs = [](std::size_t n) { return std::vector<UploadFileArg>(n, file("a.png", png(64))); };
    UploadRequest too_long_name = upload(UploadTarget::support_attach, {file(std::string(201, 'n'), png(64))});
    UploadRequest profile_kind = upload(UploadTarget::profile_image, pngs(1));
    profile_kind.kind = "avatars";

    // The overlong text has 6,990,513 characters, five more than 5,242,880 bytes need in Base64.
    // Its length is no multiple of four, so it could not be decoded either; getting the size
    // message shows that the length is checked before decoding. Likewise the empty file gets the
    // size message, not the one about kinds, although it would sniff as binary. An overlong name
    // shares the size message too.
    const std::vector<Case> cases = {
        {"support without id", upload(UploadTarget::support_attach, pngs(1), std::nullopt), base::Error::invalid("Missing record")},
        {"appeal with id 0", upload(UploadTarget::appeal_attach, pngs(1), 0), base::Error::invalid("Missing record")},
        {"seven files", upload(UploadTarget::support_attach, pngs(7)), base::Error::invalid("Pick 1 to 6 files")},
        {"no files", upload(UploadTarget::appeal_attach, {}), base::Error::invalid("Pick 1 to 6 files")},
        {"two profile images", upload(UploadTarget::profile_image, pngs(2)), base::Error::invalid("Pick 1 to 1 files")},
        {"name over 200", too_long_name, base::Error::invalid("Files must be under 5 MB")},
        {"data text over the bound",
         upload(UploadTarget::bug_screenshot, {{"a.png", std::string(5'242'880 / 3 * 4 + 9, 'A')}}),
         base::Error::invalid("Files must be under 5 MB")},
        {"not base64", upload(UploadTarget::bug_screenshot, {{"a.png", "iVBOR w0K"}}),
         base::Error::invalid("That file could not be read")},
        {"empty file", upload(UploadTarget::support_attach, {{"a.txt", ""}}), base::Error::invalid("Files must be under 5 MB")},
        {"screenshot one byte over", upload(UploadTarget::bug_screenshot, {file("a.png", png(5'242'881))}),
         base::Error::invalid("Files must be under 5 MB")},
        {"avatar one byte over", upload(UploadTarget::profile_image, {file("a.png", png(4'194'305))}),
         base::Error::invalid("Files must be under 4 MB")},
        {"gif chat picture", upload(UploadTarget::bug_chat_picture, {file("a.gif", "GIF89a....")}),
         base::Error::invalid("Only PNG, JPG or WebP images")},
        {"text screenshot", upload(UploadTarget::bug_screenshot, {file("a.txt", "just text")}),
         base::Error::invalid("Only PNG, JPG, WebP or GIF images")},
        {"zip attachment", upload(UploadTarget::support_attach, {file("a.zip", "PK\x03\x04....")}),
         base::Error::invalid("Only PNG, JPG, WebP or GIF images and plain text files")},
        {"chat picture without chat", upload(UploadTarget::bug_chat_picture, pngs(1), std::nullopt),
         base::Error::invalid("Missing record")},
        {"unknown profile image", profile_kind, base::Error::invalid("Unknown image")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto prepared = prepare_upload(c.request);
        ASSERT_FALSE(prepared);
        EXPECT_EQ(prepared.error(), c.error);
    }
}

TEST(UploadChecks, AcceptedFormsAndTheirParts) {
    auto six = upload(UploadTarget::support_attach,
                      std::vector<UploadFileArg>(6, file(R"(C:\shots\bug report (1).final.PNG)", jpeg_magic + "data")));
    six.message = " \t ";
    auto prepared = prepare_upload(six);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->path, "/api/support/7/attach");
    ASSERT_EQ(prepared->parts.size(), 6u) << "a blank message sends no part";
    EXPECT_EQ(prepared->parts[0].name, "files");
    EXPECT_EQ(prepared->parts[0].file_name, "bug report 1final.jpg");
    EXPECT_EQ(prepared->parts[0].content_type, "image/jpeg");

    auto appeal = upload(UploadTarget::appeal_attach, {file("log.txt", "hello")}, 12);
    appeal.message = "Line\none\x07\xC2\x85 " + std::string(1200, 'm');
    prepared = prepare_upload(appeal);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->path, "/api/appeals/12/attach");
    ASSERT_EQ(prepared->parts.size(), 2u);
    EXPECT_EQ(prepared->parts[0].name, "message");
    // "Line", the line break, "one" and the space make 9 characters, so 991 of the 1,200 letters
    // fit. Cutting before dropping the two control characters would leave only 989.
    EXPECT_EQ(prepared->parts[0].data, "Line\none " + std::string(991, 'm')) << "controls dropped, then 1,000 characters";
    EXPECT_EQ(prepared->parts[1].content_type, "text/plain");

    prepared = prepare_upload(upload(UploadTarget::bug_screenshot, {file("s.png", png(5'242'880))}, std::nullopt));
    ASSERT_TRUE(prepared) << "exactly 5 MiB passes";
    EXPECT_EQ(prepared->path, "/api/bugs/upload");
    EXPECT_EQ(prepared->parts[0].name, "bugId");
    // A screenshot may come before its bug has an id and then sends "0", whereas a chat picture
    // without an id is refused.
    EXPECT_EQ(prepared->parts[0].data, "0");
    EXPECT_EQ(prepared->parts[1].name, "image");

    auto avatar = upload(UploadTarget::profile_image, {file("me.webp", "RIFF\x10\0\0\0WEBPVP8 "s)});
    avatar.kind = "background";
    prepared = prepare_upload(avatar);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->parts[0].name, "kind");
    EXPECT_EQ(prepared->parts[0].data, "background");
    EXPECT_EQ(prepared->parts[1].file_name, "me.webp");
}

TEST(UploadChecks, BugImagePaths) {
    EXPECT_TRUE(is_bug_image_path("/api/bugs/12/attachments/shot_1-a.png"));
    EXPECT_TRUE(is_bug_image_path("/api/bugs/1234567890/attachments/x.jpeg"));
    // Ten digits pass as a bug id above and eleven fail. The extension must be a known picture
    // type in lower case, and a parent folder, a query or a non-ASCII digit refuses the path.
    for (const char* bad : {"/api/bugs/12/attachments/shot.svg", "/api/bugs/12345678901/attachments/x.png",
                            "/api/bugs/12/attachments/../x.png", "/api/bugs/12/attachments/x.PNG",
                            "/api/bugs/\xD9\xA1/attachments/x.png", "/api/bugs/12/attachments/x.png?y=1"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(is_bug_image_path(bad));
    }
}

}  // namespace
}  // namespace korvi::account
