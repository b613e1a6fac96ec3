/*
 * Checks the XML text built for a plain toast and for a call toast, and the sound file generated
 * for the alert chime. Both documents run their texts through escaping, since names and messages
 * can contain markup. The chime is tested by reading its WAV header and samples back from the
 * bytes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "notify/alert_chime.hpp"
#include "notify/toast_documents.hpp"

namespace korvi::notify {
namespace {

TEST(XmlEscape, MarkupAndControls) {
    EXPECT_EQ(xml_escape("<b>&x"), "&lt;b&gt;&amp;x");
    EXPECT_EQ(xml_escape("it's \"q\""), "it&apos;s &quot;q&quot;");
    // CR and LF become one space apiece, so "a\r\nb" has two. The literal is split after \x7f
    // because the hex escape would otherwise swallow the "d".
    EXPECT_EQ(xml_escape("a\r\nb\tc\x7f"
                         "d\u0085e"),
              "a  b c d e");
    EXPECT_EQ(xml_escape("Ćevapi \u202e"), "Ćevapi \u202e");  // other characters stay
}

TEST(ToastDocuments, PlainAndCall) {
    // The first field is the tag and does not appear in the document. An empty attribution still
    // produces its element.
    EXPECT_EQ(plain_toast_document({"t", "A<B", "x&y", ""}),
              R"(<toast activationType="foreground" launch="dvn"><visual><binding template="ToastGeneric">)"
              R"(<text hint-maxLines="1">A&lt;B</text><text>x&amp;y</text><text placement="attribution"></text>)"
              R"(</binding></visual><audio silent="true"/></toast>)");
    CallToast call{"korviring", "Call", "Ann", "Korvi Chat", "Answer", "Decline", true};
    const std::string ringing = call_toast_document(call);
    EXPECT_NE(ringing.find(R"(launch="dvn-open" scenario="incomingCall")"), std::string::npos);
    EXPECT_NE(ringing.find(R"(<action content="Answer" arguments="dvn-answer" activationType="foreground"/>)"),
              std::string::npos);
    EXPECT_NE(ringing.find(R"(<action content="Decline" arguments="dvn-decline" activationType="foreground"/>)"),
              std::string::npos);
    EXPECT_TRUE(ringing.ends_with(
        R"(</actions><audio src="ms-winsoundevent:Notification.Looping.Call" loop="true"/></toast>)"));
    // Without ringing, the looping call sound is replaced by a silent audio element; the actions
    // stay in front of it.
    call.ring = false;
    EXPECT_TRUE(call_toast_document(call).ends_with(R"(</actions><audio silent="true"/></toast>)"));
}

TEST(AlertChime, WavFormat) {
    auto wav = alert_chime_wav();
    // 44 header bytes plus 9922 samples of 2 bytes make 19888. The RIFF size field leaves out its
    // own first 8 bytes, hence 19880 below.
    ASSERT_EQ(wav.size(), 19'888u);
    // WAV numbers are little-endian. The top byte is cast before shifting, because shifting it
    // into the sign bit of an int would spoil the comparison.
    auto u32 = [&](std::size_t at) {
        return wav[at] | wav[at + 1] << 8 | wav[at + 2] << 16 | std::uint32_t(wav[at + 3]) << 24;
    };
    auto u16 = [&](std::size_t at) { return wav[at] | wav[at + 1] << 8; };
    EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
    EXPECT_EQ(u32(4), 19'880u);
    EXPECT_EQ(std::memcmp(wav.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(u16(20), 1);  // PCM
    EXPECT_EQ(u16(22), 1);  // mono
    EXPECT_EQ(u32(24), 22'050u);
    EXPECT_EQ(u16(34), 16);
    EXPECT_EQ(u32(40), 9'922u * 2);
    // Audible, and silent at the very end (no click).
    int peak = 0;
    // Samples start after the 44-byte header. The cast to int16_t restores the sign that u16 reads
    // as a value up to 65535.
    for (std::size_t i = 44; i < wav.size(); i += 2)
        peak = std::max(peak, std::abs(int(std::int16_t(u16(i)))));
    EXPECT_GT(peak, 5000);
    EXPECT_LT(std::abs(int(std::int16_t(u16(wav.size() - 2)))), 50);
}

}  // namespace
}  // namespace korvi::notify
