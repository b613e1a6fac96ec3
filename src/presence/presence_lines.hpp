#pragma once
// What the player's Discord profile says, each line with its Bosnian form beside it: the core picks the
// language itself, so these are not sentences for the interface to translate. "{}" stands for the one
// value each line carries (a server label, a count, a round, a name).

#include <array>
#include <string_view>

namespace korvi::presence::texts {

/// One line in both languages.
struct Line {
    std::string_view en;
    std::string_view bs;
};

/// The server labels by region ("en", "bs", "vc").
inline constexpr std::array<std::string_view, 3> server_labels{"KorviRP", "KorviRP Vardel", "KorviRP Vardel Voice"};

inline constexpr Line in_launcher{"In the launcher", "U launcheru"};
inline constexpr Line joining{"Joining {}", "Ulazi na {}"};
inline constexpr Line playing_on{"Playing on {}", "Igra na {}"};
inline constexpr Line in_queue{"In the queue ({} waiting)", "U redu čekanja ({} čeka)"};
inline constexpr Line connecting{"Connecting", "Povezuje se"};
inline constexpr std::string_view launcher_version = "Korvi {}";

/// The launcher screens in the order of PresenceScreen, home to community.
inline constexpr std::array<Line, 10> screens{{
    {"Choosing a server", "Bira server"},
    {"Reading the patch notes", "Čita bilješke o izmjenama"},
    {"Looking at the events calendar", "Gleda kalendar događaja"},
    {"Reading the wiki", "Čita wiki"},
    {"Browsing the market", "Pregledava tržnicu"},
    {"Checking the leaderboards", "Gleda ljestvice"},
    {"Looking at their characters", "Gleda svoje likove"},
    {"Managing their account", "Uređuje svoj račun"},
    {"In the help centre", "U centru za pomoć"},
    {"Catching up with the community", "Prati zajednicu"},
}};
/// Settings and pages without a screen of their own: the server's kind of play.
inline constexpr Line voice_server_screen{"Voice roleplay, push to talk", "Glasovni roleplay, pritisni za govor"};
inline constexpr Line text_server_screen{"Text roleplay, no voice", "Tekstualni roleplay, bez glasa"};
inline constexpr Line arcade_menu{"In the Gravlox (arcade) menu", "U meniju Gravlox (arkada)"};
inline constexpr Line arcade_round{"Playing Gravlox (arcade), round {}", "Igra Gravlox (arkada), runda {}"};

/// In the game, with the character shown.
inline constexpr Line as_character_job{"As {}, {}", "Kao {}, {}"};
inline constexpr Line as_character{"As {}", "Kao {}"};
/// In the game, without a character to show.
inline constexpr Line voice_server_game{"Voice roleplay in Paleto Bay", "Glasovni roleplay u Paleto Bayu"};
inline constexpr Line text_server_game{"Text roleplay in Paleto Bay", "Tekstualni roleplay"};

inline constexpr Line play_voice_button{"Play on Vardel Voice", "Igraj na Vardel Voice"};
inline constexpr Line play_text_button{"Play on KorviRP", "Igraj na KorviRP-u"};
inline constexpr Line discord_button{"Join our Discord", "Pridruži se Discordu"};

/// The large picture's text: this prefix, then the website's domain.
inline constexpr std::string_view large_text_prefix = "KorviRP · ";

}  // namespace korvi::presence::texts
