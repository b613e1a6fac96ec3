/*
 * Checks the wording of notification toasts and the hash behind their tags. notification_texts
 * takes a PendingToast and a language and picks title, body and attribution from the kind, sender,
 * preview, ref, source and count, while toast_tag turns the group key into a short fixed-length
 * tag. Equal keys give equal tags, so the tag can be compared without knowing the texts.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "base/siphash.hpp"
#include "notify/toast_texts.hpp"

namespace korvi::notify {
namespace {

using prefs::Language;

TEST(SipHash, PublishedVectorsOfTwoFourThenTags) {
    // The reference vectors: key 00..0f, messages 00..n-1.
    const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
    // Sixteen bytes cover the longest case, 15. Length 8 is exactly one full block and 15 is a
    // full block with the longest possible tail, the places where padding mistakes would show.
    std::vector<std::uint8_t> msg(16);
    for (std::size_t i = 0; i < msg.size(); ++i)
        msg[i] = static_cast<std::uint8_t>(i);
    const std::pair<std::size_t, std::uint64_t> vectors[] = {{0, 0x726fdb47dd0e0e31ULL}, {1, 0x74f839c593dc67fdULL},
                                                             {2, 0x0d6c8009d9a94f5aULL}, {3, 0x85676696d7fb7e2dULL},
                                                             {8, 0x93f5f5799a932462ULL}, {15, 0xa129ca6149be45e5ULL}};
    for (auto [n, want] : vectors)
        EXPECT_EQ(base::siphash({msg.data(), n}, k0, k1, 2, 4), want) << n;

    // Tags: SipHash-1-3 with zero keys over the key and 0xFF (values from an independent SipHash-1-3).
    EXPECT_EQ(toast_tag("test"), "dvndb4632eec24c");
    EXPECT_EQ(toast_tag("en:pm:"), "dvnc1c3e4238582");
    EXPECT_EQ(toast_tag("chat:123456"), "dvne6ac0c3d9c18");
    EXPECT_EQ(toast_tag("bs:ucp_dm:korvi").size(), 15u);
}

// The last digit picks the form: 1 takes the first, 2 to 4 the second, the rest the third. Numbers
// ending in 11 or 12 are exceptions and take the third, so 111 differs from 21 and 104 from 12.
TEST(BosnianCount, Phrases) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {1, "1 nova poruka"},      {21, "21 nova poruka"},  {3, "3 nove poruke"},    {22, "22 nove poruke"},
        {11, "11 novih poruka"},   {12, "12 novih poruka"}, {25, "25 novih poruka"}, {0, "0 novih poruka"},
        {111, "111 novih poruka"}, {104, "104 nove poruke"}};
    for (auto [n, want] : cases)
        EXPECT_EQ(bosnian_count(n, "nova poruka", "nove poruke", "novih poruka"), want);
}

// The group key is the same "k" throughout, so one expected tag serves the whole table.
PendingToast pending(std::string kind,
                     std::optional<std::string> from,
                     std::optional<std::string> preview,
                     std::optional<std::string> ref = std::nullopt,
                     std::uint32_t count = 1,
                     NotifySource source = NotifySource::game,
                     Region region = Region::en) {
    PendingToast p;
    p.group_key = "k";
    p.event.kind = std::move(kind);
    p.event.from = std::move(from);
    p.event.preview = std::move(preview);
    p.event.ref = std::move(ref);
    p.event.source = source;
    p.event.region = region;
    p.count = count;
    return p;
}

// A single toast prefers the preview, with the sender in front if known, then the sender alone,
// then a hint where to read it. Reports and security notices go by their ref before the sender:
// "##42" is shown as "#42", and an unknown security ref gets a general sentence.
TEST(NotificationTexts, TitlesAndBodies) {
    struct Case {
        const char* name;
        PendingToast p;
        Language lang;
        const char* title;
        const char* body;
    } cases[] = {
        {"pm bare", pending("pm", {}, {}), Language::en, "New private message", "Open the game to read it"},
        {"ucp_dm bs", pending("ucp_dm", {}, {}), Language::bs, "Nova poruka na kontrolnoj ploči",
         "Otvori launcher da pročitaš"},
        {"preview with sender", pending("sms", "Ann", "hi"), Language::en, "New text message", "Ann: hi"},
        {"phone_missed sender", pending("phone_missed", "Ann", {}), Language::en, "Missed call", "From Ann"},
        {"phone_voicemail bare", pending("phone_voicemail", {}, {}), Language::en, "New voicemail",
         "Open the phone in the launcher"},
        {"chat_call_missed", pending("chat_call_missed", "Ann", {}), Language::en, "Missed call",
         "Missed call from Ann"},
        {"chat_reply bs", pending("chat_reply", "Ann", {}), Language::bs, "Odgovor u Korvi Chatu", "Odgovor od: Ann"},
        {"report ref", pending("report_reply", "Ann", {}, "##42"), Language::en, "Reply to your report", "Report #42"},
        {"report no ref bs", pending("report_reply", {}, {}), Language::bs, "Odgovor na tvoju prijavu",
         "Otvori igru da pročitaš"},
        {"security", pending("ucp_security", "Ann", {}, "password_changed"), Language::en, "Account security",
         "Your password was changed."},
        {"security other", pending("ucp_security", {}, {}, "x"), Language::bs, "Sigurnost naloga",
         "Provjeri sigurnost naloga."},
        {"friend", pending("ucp_friend", "Ann", {}), Language::en, "New friend request", "Ann wants to be friends"},
        {"unknown kind", pending("zzz", {}, "text"), Language::en, "Notification", "text"},
        {"count 0", pending("pm", {}, {}, {}, 0), Language::en, "New private message", "Open the game to read it"},
        {"merged pm", pending("pm", {}, "x", {}, 3), Language::en, "New private message (3)", "3 new"},
        {"merged from bs", pending("pm", "Ann", {}, {}, 4), Language::bs, "Nova privatna poruka (4)",
         "4 novih, od: Ann"},
        {"merged none bs", pending("ucp_dm", {}, {}, {}, 4), Language::bs, "Nova poruka na kontrolnoj ploči (4)",
         "Novih: 4"},
        {"chat group bs", pending("chat_group", "Ann", {}, {}, 5, NotifySource::chat), Language::bs,
         "Nova poruka u grupi (5)", "5 novih poruka od: Ann"},
        {"chat dm en", pending("chat_dm", {}, {}, {}, 2, NotifySource::chat), Language::en, "New message (2)",
         "2 new messages"},
    };
    // A count above 1 adds the number to the title and replaces the preview with a total, so "x"
    // disappears in the merged pm case. Chat totals use full counted phrases such as "5 novih
    // poruka", other sources a shorter form. Count 0 reads like a single notification.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Toast t = notification_texts(c.p, c.lang);
        EXPECT_EQ(t.title, c.title);
        EXPECT_EQ(t.body, c.body);
        EXPECT_EQ(t.tag, toast_tag("k"));
    }
}

// The region alone names the service, and the language makes no difference: English with region bs
// still gives "KorviRP Vardel". Chat is the exception, where the source outranks the region.
TEST(NotificationTexts, Attribution) {
    EXPECT_EQ(
        notification_texts(pending("pm", {}, {}, {}, 1, NotifySource::game, Region::en), Language::bs).attribution,
        "KorviRP");
    EXPECT_EQ(notification_texts(pending("pm", {}, {}, {}, 1, NotifySource::ucp, Region::bs), Language::en).attribution,
              "KorviRP Vardel");
    EXPECT_EQ(
        notification_texts(pending("pm", {}, {}, {}, 1, NotifySource::phone, Region::vc), Language::en).attribution,
        "Vardel Voice");
    EXPECT_EQ(
        notification_texts(pending("chat_dm", {}, {}, {}, 1, NotifySource::chat, Region::bs), Language::en).attribution,
        "Korvi Chat");
}

}  // namespace
}  // namespace korvi::notify
