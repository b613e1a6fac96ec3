/*
 * Checks which member names count as sensitive and that strip_sensitive_fields removes those
 * members, with their whole values, from a JSON tree in place. Only names are judged, so a string
 * value such as "pin" survives. The same function is run on sorted and on insertion-ordered JSON.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/sensitive.hpp"

using namespace korvi::base;

TEST(Sensitive, Names) {
    // Case is ignored, but a sensitive word inside a name is not always enough: passwords_count
    // matches while tokens and pin_hint do not.
    for (const char* name : {"Password", "new_password", "passwords_count", "PIN", "pin", "token", "Token",
                             "atm_pin", "pin_code", "passcode", "phone_passcode", "totp_secret", "TWOFA_SECRET",
                             "two_factor_secret", "api_token_hash", "client_secret", "_hash", "x_SECRET"})
        EXPECT_TRUE(is_sensitive_key(name)) << name;
    for (const char* name : {"tokens", "pin_hint", "hash", "secret", "pins", "passcodes", "access_token", "hashes",
                             "secret_santa", "", "pass word"})
        EXPECT_FALSE(is_sensitive_key(name)) << name;
}

TEST(Sensitive, StripsAtEveryDepthAndKeepsTheRest) {
    Json v = Json::parse(R"({"a":[{"token":1,"keep":[{"Password":2,"n":null}]}],"pin_hint":"x","z":"pin",
                             "user":{"client_secret":{"nested":1},"name":"n"}})");
    strip_sensitive_fields(v);
    EXPECT_EQ(v, Json::parse(R"({"a":[{"keep":[{"n":null}]}],"pin_hint":"x","z":"pin","user":{"name":"n"}})"));

    OJson o = OJson::parse(R"({"z":1,"pin":2,"a":{"token":3,"b":4}})");
    strip_sensitive_fields(o);
    // The remaining members keep their order, with z still ahead of a.
    EXPECT_EQ(o.dump(), R"({"z":1,"a":{"b":4}})");

    for (const char* plain : {"null", "5", R"("token")", "[]", R"([["pin"]])"}) {
        Json p = Json::parse(plain);
        strip_sensitive_fields(p);
        EXPECT_EQ(p, Json::parse(plain));
    }
}

TEST(Sensitive, DeepNestingIsWalkedWithoutRecursion) {
    // Members are removed at every depth, past 12 levels too. The last value
    // is deep enough that a recursive walk would exhaust the stack.
    for (int depth : {12, 13, 200'000}) {
        SCOPED_TRACE(depth);
        std::string text;
        // Even levels open an object and odd ones an array, so depth 2 gives {"k":[...]}. The
        // closing loop runs backwards to mirror this.
        for (int i = 0; i < depth; ++i) text += (i % 2 ? "[" : "{\"k\":");
        text += R"({"token":"t","ok":1})";
        for (int i = depth - 1; i >= 0; --i) text += (i % 2 ? "]" : "}");
        Json v = Json::parse(text);
        strip_sensitive_fields(v);
        const Json* p = &v;
        // Steps down in a loop and compares only the innermost object, so the check itself does
        // not recurse through 200,000 levels.
        for (int i = 0; i < depth; ++i) p = i % 2 ? &(*p)[0] : &(*p)["k"];
        EXPECT_EQ(*p, Json::parse(R"({"ok":1})"));
    }
}
