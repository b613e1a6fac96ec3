/*
 * Defines one accessor per pattern through a macro; each builds its RE2 in a function-local static
 * and passes it through a check that ends the process if compilation failed.
 */
#include "chat/chat_patterns.hpp"

#include <cstdio>
#include <cstdlib>

#include <re2/re2.h>

namespace korvi::chat::patterns {

namespace {

// A pattern that does not compile is a defect of the program, not of its input.
const RE2& checked(const RE2& re) {
    // RE2 does not throw on a bad pattern; it would just match nothing, making a typo here look
    // like invalid input.
    if (!re.ok()) {
        std::fputs("static regex\n", stderr);
        std::abort();
    }
    return re;
}

}  // namespace

// The language makes the static's first construction thread-safe. Commas inside the raw strings do
// not split the macro's arguments, as a string literal is one token.
#define KORVI_PATTERN(fn, text)         \
    const RE2& fn() {                   \
        static const RE2 re(text);      \
        return checked(re);             \
    }

KORVI_PATTERN(handle, R"(^@?[A-Za-z0-9_.]{2,32}$)")
KORVI_PATTERN(push_token, R"(^(?:ExponentPushToken|ExpoPushToken)\[[A-Za-z0-9_-]{10,200}\]$)")
KORVI_PATTERN(interview_reference, R"(^SA-[0-9]{4}-[0-9]{4,6}$)")
KORVI_PATTERN(cosmetic_item, R"(^(?:name|frame|banner|badge|effect)\.[a-z0-9_]{1,40}$)")
KORVI_PATTERN(challenge_id, R"(^[A-Za-z0-9_-]{16,64}$)")
KORVI_PATTERN(friend_code, R"(^[0-9A-Za-z]{4,6}-?[0-9A-Za-z]{4,6}$)")
KORVI_PATTERN(nonce, R"(^[A-Za-z0-9_-]{1,32}$)")
KORVI_PATTERN(space_slug, R"(^[a-z0-9][a-z0-9-]{0,30}[a-z0-9]$)")
KORVI_PATTERN(track_id, R"(^[A-Za-z0-9_-]{1,16}$)")
KORVI_PATTERN(voice_room, R"(^[A-Za-z0-9:_-]{1,64}$)")
KORVI_PATTERN(sign_in_proof, R"(^[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}$)")
KORVI_PATTERN(install_hash, R"(^[0-9a-f]{64}$)")
KORVI_PATTERN(crash_id, R"(^[A-Za-z0-9-]{8,64}$)")
KORVI_PATTERN(crash_signature, R"(^[A-Za-z0-9_.\-]{1,80}\+[0-9A-Fa-f]{1,12}$)")
KORVI_PATTERN(game_build, R"(^[0-9]{3,5}$)")
KORVI_PATTERN(launcher_version, R"(^[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,4}$)")

#undef KORVI_PATTERN

}  // namespace korvi::chat::patterns
