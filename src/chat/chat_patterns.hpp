#pragma once
// The named patterns of the chat request bodies. Each is compiled once per process, on first use, and
// then only read, so any thread may use them. Digits are ASCII ([0-9]) throughout.

namespace re2 {
class RE2;
}

namespace korvi::chat::patterns {

const re2::RE2& handle();               // ^@?[A-Za-z0-9_.]{2,32}$
const re2::RE2& push_token();           // an Expo device token: ExponentPushToken[...] or ExpoPushToken[...]
const re2::RE2& interview_reference();  // ^SA-[0-9]{4}-[0-9]{4,6}$
const re2::RE2& cosmetic_item();        // ^(name|frame|banner|badge|effect)\.[a-z0-9_]{1,40}$
const re2::RE2& challenge_id();         // ^[A-Za-z0-9_-]{16,64}$
const re2::RE2& friend_code();          // ^[0-9A-Za-z]{4,6}-?[0-9A-Za-z]{4,6}$
const re2::RE2& nonce();                // ^[A-Za-z0-9_-]{1,32}$
const re2::RE2& space_slug();           // ^[a-z0-9][a-z0-9-]{0,30}[a-z0-9]$
const re2::RE2& track_id();             // ^[A-Za-z0-9_-]{1,16}$
const re2::RE2& voice_room();           // ^[A-Za-z0-9:_-]{1,64}$
const re2::RE2& sign_in_proof();        // three dot-separated runs of 8 or more of [A-Za-z0-9_-]
const re2::RE2& install_hash();         // ^[0-9a-f]{64}$
const re2::RE2& crash_id();             // ^[A-Za-z0-9-]{8,64}$
const re2::RE2& crash_signature();      // ^[A-Za-z0-9_.\-]{1,80}\+[0-9A-Fa-f]{1,12}$
const re2::RE2& game_build();           // ^[0-9]{3,5}$
const re2::RE2& launcher_version();     // ^[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,4}$

}  // namespace korvi::chat::patterns
