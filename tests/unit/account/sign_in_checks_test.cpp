/*
 * Checks what a sign-in form may send: each input check gets accepted and refused values at its
 * limits, and the login body is compared as exact text. The identifier and two-step code are
 * trimmed before they are judged, while the password is taken byte for byte. A refusal carries one
 * fixed message per field, whatever the cause.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/sign_in.hpp"

namespace korvi::account {
namespace {

TEST(SignInChecks, Identifier) {
    struct Case {
        std::string given;
        std::optional<std::string> sent;  // none: refused
    };
    // Length is measured after trimming, from 2 to 120 characters: "   a   " shrinks to one
    // character and is refused. Trimming covers Unicode spaces too, here U+2003 around the
    // address, but a control character left inside refuses the whole text.
    const std::vector<Case> cases = {
        {"  ab  ", "ab"},
        {"a", std::nullopt},
        {"   a   ", std::nullopt},
        {"", std::nullopt},
        {"an\tna", std::nullopt},
        {"an\xC2\x85na", std::nullopt},  // U+0085 inside is a control character
        {"\xE2\x80\x83player@example.org\xE2\x80\x83", "player@example.org"},
        {std::string(120, 'x'), std::string(120, 'x')},
        {std::string(121, 'x'), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        auto checked = check_identifier(c.given);
        if (c.sent) {
            ASSERT_TRUE(checked);
            EXPECT_EQ(*checked, *c.sent);
        } else {
            ASSERT_FALSE(checked);
            EXPECT_EQ(checked.error(), base::Error::invalid("Enter your e-mail address or username"));
        }
    }
    // 120 characters of two bytes each pass: the limit counts characters, not bytes.
    std::string accented;
    for (int i = 0; i < 120; ++i) accented += "\xC3\xA9";
    EXPECT_TRUE(check_identifier(accented));
}

TEST(SignInChecks, PasswordIsBytesAndNeverTrimmed) {
    EXPECT_TRUE(check_password(std::string(500, 'p')));
    EXPECT_TRUE(check_password("  spaced  "));
    std::string two_byte;  // 251 characters, 502 bytes: the limit counts bytes
    for (int i = 0; i < 251; ++i) two_byte += "\xC3\xA9";
    // Empty, 501 bytes and 502 bytes all fail, which with the 500 bytes accepted above fixes the
    // upper limit.
    for (const std::string& bad : {std::string(), std::string(501, 'p'), two_byte}) {
        auto checked = check_password(bad);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), base::Error::invalid("Enter your password"));
    }
}

TEST(SignInChecks, TwoStepCode) {
    struct Case {
        std::optional<std::string> given;
        std::optional<std::string> sent;
        bool ok;
    };
    // No code and a blank code both succeed with an empty optional, so success alone does not mean
    // there is a code to send. The Arabic-Indic case is three characters but six bytes, so a check
    // of byte length alone would let it through.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, true},
        {"   ", std::nullopt, true},
        {" 123456 ", "123456", true},
        {"12345a", std::nullopt, false},
        {"1234567", std::nullopt, false},
        {"12345", std::nullopt, false},
        {"\xD9\xA1\xD9\xA2\xD9\xA3", std::nullopt, false},  // Arabic-Indic digits are not ASCII digits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.value_or("<none>"));
        auto checked = check_two_step_code(c.given);
        ASSERT_EQ(static_cast<bool>(checked), c.ok);
        if (c.ok) {
            EXPECT_EQ(*checked, c.sent);
        } else {
            EXPECT_EQ(checked.error(), base::Error::invalid("The two-step code is six digits"));
        }
    }
}

TEST(SignInChecks, LoginBodyIsCompactJsonInKeyOrder) {
    const base::SecretBuffer password(" p\"a\\s\ns\x01 ");
    const std::string plain = login_body("ana", password, std::nullopt, false);
    // An absent code and a false flag leave their members out altogether, rather than sending null
    // or false.
    EXPECT_EQ(plain, R"({"identifier":"ana","password":" p\"a\\s\ns\u0001 "})");
    EXPECT_EQ(nlohmann::json::parse(plain)["password"], " p\"a\\s\ns\x01 ");

    const std::string other = login_body("an\"a", password, std::string("123456"), true);
    const auto parsed = nlohmann::json::parse(other);
    // The JSON library keeps object members sorted by key, so parsing and dumping again gives
    // create, identifier, password, twofa without spaces. Equality therefore proves both the order
    // and the escaping.
    EXPECT_EQ(other, parsed.dump()) << "the same text as the JSON writer's, members ascending";
    EXPECT_EQ(parsed["create"], true);
    EXPECT_EQ(parsed["twofa"], "123456");
    EXPECT_EQ(parsed["identifier"], "an\"a");
}

}  // namespace
}  // namespace korvi::account
