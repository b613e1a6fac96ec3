// The catalogue rules as a table of named cases: each case is a catalogue text signed by Debian's
// minisign with the test key, checked with a minimum serial, and gives either a catalogue or exactly one
// sentence.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/file_host_stand_in.hpp"
#include "fakes/minisign_keys.hpp"
#include "mods/catalog.hpp"

namespace {

using nlohmann::ordered_json;
using korvi::mods::verify_catalog;
using korvi::testing::catalog_mod;
using korvi::testing::catalog_text;
using korvi::testing::MinisignKey;

// One key pair for the whole test program, made on the first call and then reused. Signing and
// checking must both go through it, because a second MinisignKey is a different key and its
// signatures are refused.
korvi::testing::MinisignKey& test_key() {
    static MinisignKey key;
    return key;
}

/// Two mods; alpha is required on the third server.
ordered_json base_mods() {
    // The second argument is the mod's total size and must equal the sum of its files: 10 + 20 =
    // 30. A case that changes one side alone runs into "sizes do not add up".
    auto alpha = catalog_mod("alpha", 30);
    alpha["required_on"] = {"vo"};
    alpha["summary_bs"] = "Kratko";
    alpha["cover"] = {{"sha256", std::string(64, 'c')}, {"size", 1024}};
    alpha["files"] = {{{"name", "alpha-a.rpf"}, {"sha256", std::string(64, 'a')}, {"size", 10}},
                      {{"name", "alpha-b.rpf"}, {"sha256", std::string(64, 'b')}, {"size", 20}}};
    // Cases reach the mods by position: m[0] is alpha, with cover, Bosnian summary and two files,
    // and m[1] is beta, as the helper makes it. Changing the order here would point the cases at
    // the wrong mod.
    return ordered_json::array({alpha, catalog_mod("beta")});
}

// Builds the catalogue after the change has been applied to the mod list, so a case states just
// its one difference from a valid catalogue. The serial is a parameter because the minimum-serial
// cases need 6, 7 and 8.
std::string with_mods(const std::function<void(ordered_json&)>& change, std::uint64_t serial = 7) {
    auto mods = base_mods();
    change(mods);
    return catalog_text(serial, mods);
}

// Works on the finished document, parsed again, so that a case can reach the top-level members,
// which with_mods can't. The ordered JSON type keeps the members in their order when the text is
// written back.
std::string with_doc(const std::function<void(ordered_json&)>& change) {
    auto doc = ordered_json::parse(catalog_text(7, base_mods()));
    change(doc);
    return doc.dump();
}

// Builds the expected sentence for every per-mod refusal, not just for a bad id. The id is used as
// given, so a case with a long id must pass it already cut.
std::string bad_id_msg(std::string_view id, std::string_view reason) {
    return "Mod " + std::string(id) + ": " + std::string(reason);
}

// Edits the text itself, because a JSON object in memory holds one value per member name and so
// can't express a repeated member. The searched text has to match the compact form the catalogue
// is written in, for example "size":10} without spaces.
std::string replace_first(std::string text, std::string_view what, std::string_view with) {
    const auto at = text.find(what);
    // If the text isn't found the test fails here; otherwise an unchanged, valid catalogue would
    // go on to the check and the failure would be hard to explain.
    EXPECT_NE(at, std::string::npos) << what;
    if (at != std::string::npos) text.replace(at, what.size(), with);
    return text;
}

// A row leaves min_serial at 0 unless it tests the serial rule; with 0 no serial is too old.
struct Case {
    const char* name;
    std::string text;
    std::string expected;  // empty: accepted
    std::uint64_t min_serial = 0;
};

TEST(VerifyCatalog, TableOfNamedCases) {
    const std::string not_read = "The mods catalogue could not be read";
    const std::string too_old = "This launcher is too old for the mods catalogue. Update the launcher.";
    const std::string bosnian_2000(2000 * 2, 'x');
    // Each character takes two bytes, so the accepted text has 4000 bytes and the refused one
    // 4002. This shows that the limit of 2000 counts characters: a byte count would refuse both.
    std::string two_byte_2000, two_byte_2001;
    for (int i = 0; i < 2000; ++i) two_byte_2000 += "\xC4\x8D";  // č
    two_byte_2001 = two_byte_2000 + "\xC4\x8D";
    // Too long to be an id. Its message is expected to carry the first 41 characters, so a huge id
    // can't flood the sentence.
    const std::string long_id(60, 'a');

    // Rows near a limit come in pairs, the last accepted value and the first refused one. The
    // numbers past a type's range are written as raw text: 18446744073709551616 is 2^64, and
    // 4294967297 is 2^32 + 1, which would turn into the valid schema 1 if it were cut to 32 bits.
    // Members the reader doesn't know may even repeat, while a repeat of a known one makes the
    // whole text unreadable.
    std::vector<Case> cases = {
        {"valid", catalog_text(7, base_mods()), ""},
        {"empty mods", catalog_text(7, ordered_json::array()), ""},
        {"not JSON", "{\"schema\": 1,", not_read},
        {"schema as text", with_doc([](auto& d) { d["schema"] = "1"; }), not_read},
        {"no published_at", with_doc([](auto& d) { d.erase("published_at"); }), not_read},
        {"negative serial", with_doc([](auto& d) { d["serial"] = -1; }), not_read},
        {"fractional serial", with_doc([](auto& d) { d["serial"] = 1.5; }), not_read},
        {"serial past 64 bits", R"({"schema":1,"serial":18446744073709551616,"published_at":"x","mods":[]})", not_read},
        {"schema past 32 bits", R"({"schema":4294967297,"serial":1,"published_at":"x","mods":[]})", not_read},
        {"text after the document", catalog_text(7, base_mods()) + " x", not_read},
        {"white space after the document", catalog_text(7, base_mods()) + " \r\n\t", ""},
        {"byte-order mark", "\xEF\xBB\xBF" + catalog_text(7, base_mods()), not_read},
        {"unknown member", with_doc([](auto& d) { d["notes"] = {{"a", 1}}; }), ""},
        {"repeated member", R"({"schema":1,"serial":1,"serial":2,"published_at":"x","mods":[]})", not_read},
        {"repeat inside an unknown member", R"({"schema":1,"serial":1,"x":{"a":1,"a":2},"published_at":"x","mods":[]})", ""},
        {"repeated mod member", replace_first(catalog_text(7, base_mods()), "\"category\":\"visual\"",
                                              "\"category\":\"visual\",\"category\":\"sound\""), not_read},
        {"repeated unknown mod member", replace_first(catalog_text(7, base_mods()), "\"author\":\"Korvi\"",
                                                      "\"author\":\"Korvi\",\"x\":1,\"x\":2"), ""},
        {"repeated file member", replace_first(catalog_text(7, base_mods()), "\"size\":10}",
                                               "\"size\":10,\"size\":10}"), not_read},
        {"schema 2", with_doc([](auto& d) { d["schema"] = 2; }), too_old},
        {"schema 0", with_doc([](auto& d) { d["schema"] = 0; }), too_old},
        {"serial below the minimum", with_mods([](auto&) {}, 6), "The mods catalogue is older than one already seen", 7},
        {"serial equal to the minimum", with_mods([](auto&) {}, 7), "", 7},
        {"serial above the minimum", with_mods([](auto&) {}, 8), "", 7},
        {"200 mods", with_mods([](auto& m) {
             // The ids m0 to m199 all differ, so the number of mods is the one thing this row
             // tests; 200 is still allowed.
             m = ordered_json::array();
             for (int i = 0; i < 200; ++i) m.push_back(catalog_mod("m" + std::to_string(i)));
         }), ""},
        {"201 mods", with_mods([](auto& m) {
             // One past the limit. The sentence speaks of the catalogue as a whole and names no
             // mod.
             m = ordered_json::array();
             for (int i = 0; i < 201; ++i) m.push_back(catalog_mod("m" + std::to_string(i)));
         }), "The mods catalogue lists too many mods"},
        {"repeated id", with_mods([](auto& m) { m[1]["id"] = "alpha"; }), bad_id_msg("alpha", "bad or repeated id")},
        {"60-character id", with_mods([&](auto& m) { m[1]["id"] = long_id; }),
         bad_id_msg(long_id.substr(0, 41), "bad or repeated id")},
        {"id with a capital", with_mods([](auto& m) { m[1]["id"] = "Beta"; }), bad_id_msg("Beta", "bad or repeated id")},
        {"id with a line feed after it", with_mods([](auto& m) { m[1]["id"] = "beta\n"; }),
         bad_id_msg("beta\n", "bad or repeated id")},
        {"2000 two-byte characters", with_mods([&](auto& m) { m[1]["description"] = two_byte_2000; }), ""},
        {"2001 characters", with_mods([&](auto& m) { m[1]["description"] = two_byte_2001; }), bad_id_msg("beta", "bad text")},
        {"name of spaces", with_mods([](auto& m) { m[1]["name"] = " \xC2\xA0 "; }), bad_id_msg("beta", "bad text")},
        {"name with a tab", with_mods([](auto& m) { m[1]["name"] = "a\tb"; }), bad_id_msg("beta", "bad text")},
        {"author with a carriage return", with_mods([](auto& m) { m[1]["author"] = "a\rb"; }), bad_id_msg("beta", "bad text")},
        {"summary with a C1 control", with_mods([](auto& m) { m[1]["summary"] = "a\xC2\x85" "b"; }), bad_id_msg("beta", "bad text")},
        {"description with a line feed", with_mods([](auto& m) { m[1]["description"] = "a\nb"; }), ""},
        {"Bosnian summary null", with_mods([](auto& m) { m[1]["summary_bs"] = nullptr; }), ""},
        {"Bosnian summary empty", with_mods([](auto& m) { m[1]["summary_bs"] = ""; }), bad_id_msg("beta", "bad Bosnian text")},
        {"Bosnian description of 2001", with_mods([&](auto& m) { m[1]["description_bs"] = two_byte_2001; }),
         bad_id_msg("beta", "bad Bosnian text")},
        {"category with a capital", with_mods([](auto& m) { m[1]["category"] = "Visual"; }),
         bad_id_msg("beta", "bad category or version")},
        {"version of two groups", with_mods([](auto& m) { m[1]["version"] = "1.0"; }), bad_id_msg("beta", "bad category or version")},
        {"version with a suffix", with_mods([](auto& m) { m[1]["version"] = "1.0.0-beta"; }),
         bad_id_msg("beta", "bad category or version")},
        {"version with a line feed", with_mods([](auto& m) { m[1]["version"] = "1.0.0\n"; }),
         bad_id_msg("beta", "bad category or version")},
        {"version of zeros", with_mods([](auto& m) { m[1]["version"] = "0.0.0"; }), ""},
        {"version in Arabic-Indic digits", with_mods([](auto& m) { m[1]["version"] = "\xD9\xA1.\xD9\xA0.\xD9\xA0"; }), ""},
        {"required on vc", with_mods([](auto& m) { m[1]["required_on"] = {"vc"}; }), bad_id_msg("beta", "unknown server")},
        {"required on twice", with_mods([](auto& m) { m[1]["required_on"] = {"en", "en"}; }), ""},
        {"required_on absent", with_mods([](auto& m) { m[1].erase("required_on"); }), ""},
        {"required_on null", with_mods([](auto& m) { m[1]["required_on"] = nullptr; }), not_read},
        {"hidden null", with_mods([](auto& m) { m[1]["hidden"] = nullptr; }), not_read},
        {"no files", with_mods([](auto& m) { m[1]["files"] = ordered_json::array(); }), bad_id_msg("beta", "bad file list")},
        {"21 files", with_mods([](auto& m) {
             // The default list is emptied first, so the loop gives exactly 21 files, f0.rpf to
             // f20.rpf.
             m[1]["files"] = ordered_json::array();
             for (int i = 0; i < 21; ++i)
                 m[1]["files"].push_back({{"name", "f" + std::to_string(i) + ".rpf"}, {"sha256", std::string(64, 'a')}, {"size", 1}});
             // The total follows the 21 files of size 1, which leaves the number of files as the
             // single fault.
             m[1]["size"] = 21;
         }), bad_id_msg("beta", "bad file list")},
        {"file name with a capital", with_mods([](auto& m) { m[1]["files"][0]["name"] = "Pack.rpf"; }), bad_id_msg("beta", "bad file")},
        {"upper-case extension", with_mods([](auto& m) { m[1]["files"][0]["name"] = "pack.RPF"; }), bad_id_msg("beta", "bad file")},
        {"leading hyphen", with_mods([](auto& m) { m[1]["files"][0]["name"] = "-pack.rpf"; }), bad_id_msg("beta", "bad file")},
        {"text after .rpf", with_mods([](auto& m) { m[1]["files"][0]["name"] = "pack.rpf.exe"; }), bad_id_msg("beta", "bad file")},
        {"61-character stem", with_mods([](auto& m) { m[1]["files"][0]["name"] = std::string(61, 'p') + ".rpf"; }),
         bad_id_msg("beta", "bad file")},
        {"60-character stem", with_mods([](auto& m) { m[1]["files"][0]["name"] = std::string(60, 'p') + ".rpf"; }), ""},
        {"two files of one name", with_mods([](auto& m) { m[0]["files"][1]["name"] = "alpha-a.rpf"; }), bad_id_msg("alpha", "bad file")},
        {"upper-case digest", with_mods([](auto& m) { m[1]["files"][0]["sha256"] = std::string(64, 'A'); }), bad_id_msg("beta", "bad file")},
        {"file size 0", with_mods([](auto& m) { m[1]["files"][0]["size"] = 0, m[1]["size"] = 0; }), bad_id_msg("beta", "bad file")},
        {"file size over 2 GiB", with_mods([](auto& m) {
             // 2147483649 is 2^31 + 1, one byte over the limit. File and mod size change together,
             // so the sum still agrees and the file rule alone can refuse it.
             m[1]["files"][0]["size"] = 2147483649ull, m[1]["size"] = 2147483649ull;
         }), bad_id_msg("beta", "bad file")},
        {"file size of 2 GiB", with_mods([](auto& m) {
             // Exactly 2^31 bytes is allowed. The value doesn't fit a signed 32-bit integer, so
             // this row also fails if a size is ever narrowed to one.
             m[1]["files"][0]["size"] = 2147483648ull, m[1]["size"] = 2147483648ull;
         }), ""},
        {"sizes do not add up", with_mods([](auto& m) { m[0]["size"] = 31; }), bad_id_msg("alpha", "sizes do not add up")},
        {"cover too large", with_mods([](auto& m) { m[0]["cover"]["size"] = 4194305; }), bad_id_msg("alpha", "bad cover")},
        {"cover with a 63-digit digest", with_mods([](auto& m) { m[0]["cover"]["sha256"] = std::string(63, 'c'); }),
         bad_id_msg("alpha", "bad cover")},
        {"cover of size 0", with_mods([](auto& m) { m[0]["cover"]["size"] = 0; }), ""},
        {"cover null", with_mods([](auto& m) { m[0]["cover"] = nullptr; }), ""},
        {"first failing check of the first failing mod", with_mods([](auto& m) {
             // Three faults at once, to pin the order of checks. Alpha has a bad category and an
             // empty name, beta a bad id; the expected answer is alpha's "bad text". So mods are
             // checked in list order, and within a mod the texts come before the category.
             m[0]["category"] = "hats";
             m[0]["name"] = "";
             m[1]["id"] = "B";
         }), bad_id_msg("alpha", "bad text")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row is signed correctly, the broken ones too, so a refusal comes from the
        // catalogue rules and not from the signature.
        const std::string sig = test_key().sign(c.text);
        auto r = verify_catalog(c.text, sig, c.min_serial, test_key().public_key_text());
        if (c.expected.empty()) {
            // The error is read only when the expectation fails, because the streamed part isn't
            // evaluated on success, when there is no error to read.
            EXPECT_TRUE(r) << r.error().message;
        } else {
            // Without this stop the next lines would read an error that isn't there. It ends the
            // whole test, so the rows after a wrongly accepted one don't run.
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message, c.expected);
            // Every refusal in the table has the same kind, also when the launcher is the side
            // that is too old.
            EXPECT_EQ(r.error().kind, korvi::base::ErrorKind::server);
        }
    }
}

TEST(VerifyCatalog, SizeAndSignatureComeFirst) {
    const std::string text = catalog_text(7, base_mods());
    const std::string sig = test_key().sign(text);
    const std::string key = test_key().public_key_text();

    // Padded with white space to exactly the cap: accepted; one byte more is refused before anything.
    std::string full = text + std::string(korvi::mods::catalog_max_bytes - text.size(), ' ');
    // The padding counts as part of the signed bytes, so the padded text needs a signature of its
    // own. White space after the document is allowed by the reader, which leaves the size as the
    // thing tested.
    EXPECT_TRUE(verify_catalog(full, test_key().sign(full), 0, key));
    // The signature passed here belongs to the unpadded text. If the signature were checked before
    // the size, the answer would be the "not signed" sentence.
    EXPECT_EQ(verify_catalog(full + " ", sig, 0, key).error().message, "The mods catalogue is too large");

    // One changed byte, even in white space, breaks the signature.
    const std::string spaced = text + "\n";
    std::string changed = spaced;
    // A line feed becomes a space: same length and equally valid JSON, so nothing but the
    // signature check can tell the two apart.
    changed.back() = ' ';
    const std::string spaced_sig = test_key().sign(spaced);
    EXPECT_TRUE(verify_catalog(spaced, spaced_sig, 0, key));
    EXPECT_EQ(verify_catalog(changed, spaced_sig, 0, key).error().message, "The mods catalogue is not signed by Korvi");
    // A byte added after signing is refused as well, though the JSON would read the same.
    EXPECT_EQ(verify_catalog(text + " ", sig, 0, key).error().message, "The mods catalogue is not signed by Korvi");
    // A complete and valid signature, but made with a key other than the one passed in.
    MinisignKey other;
    EXPECT_EQ(verify_catalog(text, other.sign(text), 0, key).error().message, "The mods catalogue is not signed by Korvi");
    // Unsigned and of a newer schema: reported as not signed.
    const std::string newer = with_doc([](auto& d) { d["schema"] = 2; });
    // The table shows that schema 2 with a good signature gives the "too old" sentence. Getting
    // the signature sentence here proves that the content isn't judged until the signature holds.
    EXPECT_EQ(verify_catalog(newer, sig, 0, key).error().message, "The mods catalogue is not signed by Korvi");
    // The second argument asks for minisign's legacy form, which signs the data itself and not its
    // hash.
    EXPECT_EQ(verify_catalog(text, test_key().sign(text, true), 0, key).has_value(), true) << "legacy signatures too";
}

TEST(VerifyCatalog, KeepsEveryMemberAsRead) {
    // The publishing time is free text to the reader: it must be present but isn't parsed as a
    // date, so this odd value has to come back unchanged.
    const std::string text = catalog_text(9, base_mods(), "published on a Tuesday");
    auto r = verify_catalog(text, test_key().sign(text), 0, test_key().public_key_text());
    // The lines below read through r, so a refused catalogue must end the test here, with its
    // message shown.
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->schema, 1u);
    EXPECT_EQ(r->serial, 9u);
    EXPECT_EQ(r->published_at, "published on a Tuesday");
    ASSERT_EQ(r->mods.size(), 2u);
    const auto& a = r->mods[0];
    EXPECT_EQ(a.id, "alpha");
    EXPECT_EQ(a.summary_bs, std::optional<std::string>("Kratko"));
    // A Bosnian text that isn't given stays absent and doesn't become an empty string, so a caller
    // can tell when there is no translation.
    EXPECT_EQ(a.description_bs, std::nullopt);
    EXPECT_EQ(a.required_on, std::vector<std::string>{"vo"});
    ASSERT_TRUE(a.cover);
    EXPECT_EQ(a.cover->size, 1024u);
    // Guards the index below: files[1] exists only if both files were kept, and in their order.
    ASSERT_EQ(a.files.size(), 2u);
    EXPECT_EQ(a.files[1].name, "alpha-b.rpf");
    EXPECT_EQ(a.files[1].size, 20u);
    EXPECT_EQ(a.size, 30u);
    EXPECT_FALSE(r->mods[1].hidden);
    EXPECT_FALSE(r->mods[1].cover);
}

TEST(CatalogText, ModErrorCutsTheIdByCharacters) {
    EXPECT_EQ(korvi::mods::mod_error("abc", "bad file"), "Mod abc: bad file");
    std::string wide;
    // 45 characters make 90 bytes. The expected cut keeps 41 characters, or 82 bytes; a cut at 41
    // bytes would end in the middle of the 21st character and leave invalid UTF-8 in the message.
    for (int i = 0; i < 45; ++i) wide += "\xC4\x8D";
    std::string cut;
    for (int i = 0; i < 41; ++i) cut += "\xC4\x8D";
    EXPECT_EQ(korvi::mods::mod_error(wide, "bad text"), "Mod " + cut + ": bad text");
}

}  // namespace
