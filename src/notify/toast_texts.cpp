/*
 * Turns a pending notification into the finished strings of a toast, in English or Bosnian. The
 * work starts in notification_texts, which hashes the group key into the tag, looks the title up
 * by the event's kind, and picks one of two body builders by the pending count. The wording comes
 * from constant tables searched from the top, and a kind or reference without a row falls back to
 * a general phrase. Nothing is kept between calls, so the result depends on the arguments alone.
 */
#include "notify/toast_texts.hpp"

#include <array>
#include <cstdio>

#include "base/siphash.hpp"

namespace korvi::notify {

namespace {

struct Pair {
    std::string_view kind, en, bs;
};

// The array size has to follow the rows: too small does not compile, while too large leaves blank
// rows at the end, which would give an empty kind an empty title.
constexpr std::array<Pair, 21> titles{{
    {"pm", "New private message", "Nova privatna poruka"},
    {"admin_pm", "Message from staff", "Poruka od staffa"},
    {"sms", "New text message", "Nova SMS poruka"},
    {"call", "Incoming call", "Dolazni poziv"},
    {"phone_group", "New group message", "Nova poruka u grupi"},
    {"report_reply", "Reply to your report", "Odgovor na tvoju prijavu"},
    {"staff_mention", "Mentioned in staff chat", "Spominju te u staff chatu"},
    {"other_dm", "New message", "Nova poruka"},
    {"ucp_dm", "New control panel message", "Nova poruka na kontrolnoj ploči"},
    {"ucp_ticket", "Support ticket update", "Novost na tiketu za podršku"},
    {"ucp_inbox", "New message in your inbox", "Nova poruka u sandučiću"},
    {"ucp_friend", "New friend request", "Novi zahtjev za prijateljstvo"},
    {"ucp_security", "Account security", "Sigurnost naloga"},
    {"phone_missed", "Missed call", "Propušten poziv"},
    {"phone_voicemail", "New voicemail", "Nova govorna poruka"},
    {"chat_mention", "Mentioned in Korvi Chat", "Spominju te u Korvi Chatu"},
    {"chat_reply", "Reply in Korvi Chat", "Odgovor u Korvi Chatu"},
    {"chat_dm", "New message", "Nova poruka"},
    {"chat_group", "New group message", "Nova poruka u grupi"},
    {"chat_friend", "New friend request", "Novi zahtjev za prijateljstvo"},
    {"chat_call_missed", "Missed call", "Propušten poziv"},
}};

// Here `kind` is matched against the event's `ref`, not against its kind.
constexpr std::array<Pair, 3> security_bodies{{
    {"password_changed", "Your password was changed.", "Lozinka ti je promijenjena."},
    {"twofa_changed", "Your two-step sign-in settings changed.", "Postavke prijave u dva koraka su promijenjene."},
    {"new_device", "First sign-in from a new device. Not you? Change your password.",
     "Prva prijava s novog uređaja. Nisi ti? Promijeni lozinku."},
}};

// Sender lines: {from} is put where the English text puts it; Bosnian always ends with it.
struct FromLine {
    // The parts are joined to the name with nothing in between, so each string carries its own
    // space.
    std::string_view kind, en_before, en_after, bs;
};
constexpr std::array<FromLine, 9> from_lines{{
    {"chat_reply", "", " replied to you", "Odgovor od: "},
    {"ucp_ticket", "Reply from ", "", "Odgovor od: "},
    {"chat_dm", "New message from ", "", "Nova poruka od: "},
    {"chat_group", "New message from ", "", "Nova poruka od: "},
    {"ucp_friend", "", " wants to be friends", "Zahtjev za prijateljstvo od: "},
    {"chat_friend", "", " wants to be friends", "Zahtjev za prijateljstvo od: "},
    {"staff_mention", "", " mentioned you", "Spominje te: "},
    {"chat_mention", "", " mentioned you", "Spominje te: "},
    {"chat_call_missed", "Missed call from ", "", "Propušten poziv od: "},
}};

// Any language other than English gets the Bosnian text.
std::string_view pick(prefs::Language l, std::string_view en, std::string_view bs) {
    return l == prefs::Language::en ? en : bs;
}

// Body for a lone notification. The order of the tests decides: a preview wins over everything,
// then the two kinds that read `ref`, then the sender, and last a hint where to read it.
std::string single_body(const NotifyEvent& e, prefs::Language l) {
    const bool en = l == prefs::Language::en;
    if (e.preview)
        return e.from ? *e.from + ": " + *e.preview : *e.preview;
    // Tested before the sender, so a report reply without a preview never names who wrote it.
    if (e.kind == "report_reply") {
        if (!e.ref)
            return std::string(pick(l, "Open the game to read it", "Otvori igru da pročitaš"));
        std::string_view ref = *e.ref;
        // The phrase brings its own #, so leading ones are dropped: "#42" and "42" both give
        // "Report #42".
        while (!ref.empty() && ref.front() == '#')
            ref.remove_prefix(1);
        return std::string(pick(l, "Report #", "Prijava #")) + std::string(ref);
    }
    if (e.kind == "ucp_security") {
        for (const auto& row : security_bodies)
            if (e.ref && *e.ref == row.kind)
                return std::string(pick(l, row.en, row.bs));
        return std::string(pick(l, "Check your account security.", "Provjeri sigurnost naloga."));
    }
    // With the sender "Ana", chat_reply gives "Ana replied to you" or "Odgovor od: Ana"; a kind
    // without a row, such as sms, gives "From Ana".
    if (e.from) {
        for (const auto& row : from_lines)
            if (row.kind == e.kind)
                return en ? std::string(row.en_before) + *e.from + std::string(row.en_after)
                          : std::string(row.bs) + *e.from;
        return en ? "From " + *e.from : "Od: " + *e.from;
    }
    if (e.kind.starts_with("ucp_") || e.kind.starts_with("chat_"))
        return std::string(pick(l, "Open the launcher to read it", "Otvori launcher da pročitaš"));
    if (e.kind.starts_with("phone_"))
        return std::string(pick(l, "Open the phone in the launcher", "Otvori telefon u launcheru"));
    return std::string(pick(l, "Open the game to read it", "Otvori igru da pročitaš"));
}

// Body for several notifications in one toast; the preview is left out. The English plural is
// fixed, which holds because the caller comes here only from a count of 2.
std::string merged_body(const NotifyEvent& e, std::uint32_t count, prefs::Language l) {
    const bool en = l == prefs::Language::en;
    const std::string n = std::to_string(count);
    // bosnian_count writes the number itself, so `n` is not put before it. Three messages from Ana
    // read "3 new messages from Ana" or "3 nove poruke od: Ana".
    if (e.kind == "chat_dm" || e.kind == "chat_group") {
        std::string text =
            en ? n + " new messages" : bosnian_count(count, "nova poruka", "nove poruke", "novih poruka");
        if (e.from)
            text += en ? " from " + *e.from : " od: " + *e.from;
        return text;
    }
    if (e.from)
        return en ? n + " new from " + *e.from : n + " novih, od: " + *e.from;
    return en ? n + " new" : "Novih: " + n;
}

std::string attribution(const NotifyEvent& e) {
    // The chat source is tested first, so the region doesn't matter for it.
    if (e.source == NotifySource::chat)
        return "Korvi Chat";
    switch (e.region) {
        case Region::en:
            return "KorviRP";
        case Region::bs:
            return "KorviRP Vardel";
        case Region::vc:
            return "Vardel Voice";
    }
    return "KorviRP";
}

}  // namespace

std::string toast_tag(std::string_view group_key) {
    std::string bytes(group_key);
    bytes.push_back(static_cast<char>(0xFF));
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::uint64_t h = base::siphash({data, bytes.size()}, 0, 0, 1, 3);
    char hex[16];
    // The mask leaves at most 12 hex digits and the zero padding keeps shorter values at 12, so
    // with the terminator the text fits the 16 bytes.
    std::snprintf(hex, sizeof hex, "%012llx", static_cast<unsigned long long>(h & 0xFFFFFFFFFFFFULL));
    return "dvn" + std::string(hex);
}

std::string bosnian_count(std::uint32_t n, std::string_view one, std::string_view few, std::string_view many) {
    std::string_view phrase;
    // 21 takes `one`, but 11 fails the second test and reaches `many` below through its last digit
    // 1. 112 is `many` because its last two digits are 12, 23 is `few`, and 0 is `many`.
    if (n % 10 == 1 && n % 100 != 11)
        phrase = one;
    else if ((n % 100 >= 12 && n % 100 <= 14) || n % 10 < 2 || n % 10 > 4)
        phrase = many;
    else
        phrase = few;
    return std::to_string(n) + " " + std::string(phrase);
}

// The view points at string literals, so it stays valid after the call.
std::string_view kind_title(std::string_view kind, prefs::Language language) {
    for (const auto& row : titles)
        if (row.kind == kind)
            return pick(language, row.en, row.bs);
    return pick(language, "Notification", "Obavijest");
}

Toast notification_texts(const PendingToast& pending, prefs::Language language) {
    const NotifyEvent& e = pending.event;
    Toast t;
    t.tag = toast_tag(pending.group_key);
    t.title = std::string(kind_title(e.kind, language));
    // A count of 0 is treated like 1: no number in the title and the single body. With 3, "New
    // message" becomes "New message (3)".
    if (pending.count >= 2) {
        t.title += " (" + std::to_string(pending.count) + ")";
        t.body = merged_body(e, pending.count, language);
    } else {
        t.body = single_body(e, language);
    }
    t.attribution = attribution(e);
    return t;
}

}  // namespace korvi::notify
