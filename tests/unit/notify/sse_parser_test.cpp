/*
 * Feeds text to SseParser and compares the events it appends to the output vector. Both parse
 * helpers use a fresh parser per call, so unfinished lines and the remembered id carry over
 * between chunks of one call but not between calls. The cases cover line ends, chunk borders, size
 * limits and bad bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notify/sse_parser.hpp"

namespace korvi::notify {
namespace {

// The chunks go to the same parser in order, since a line or a blank-line terminator may be split
// between two of them.
std::vector<SseEvent> parse(const std::vector<std::string>& chunks) {
    SseParser p;
    std::vector<SseEvent> out;
    for (const auto& c : chunks)
        p.feed(c, out);
    return out;
}

std::vector<SseEvent> parse(const std::string& text) {
    return parse(std::vector<std::string>{text});
}

TEST(SseParser, BlocksFieldsAndLineEnds) {
    // A block with a name but no data still yields an event, while surplus blank lines yield none.
    // One space after the colon is removed, so "data:  two" keeps its second space, and the bare
    // "data" line adds an empty line, giving " two\n".
    auto events = parse(
        ": comment\n"
        "event: bye\n\n"
        "data: x\n\n"
        "data:  two\r\n"
        "data\r\n"
        "id: 7\r\n"
        "retry: 5\n"
        "\r\n"
        "data: a\rb\n\n"
        "\n\n");
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], (SseEvent{"bye", "", std::nullopt}));
    EXPECT_EQ(events[1], (SseEvent{"message", "x", std::nullopt}));
    EXPECT_EQ(events[2], (SseEvent{"message", " two\n", std::string("7")}));
    // A CR alone ends nothing; the id stays from block to block.
    EXPECT_EQ(events[3], (SseEvent{"message", "a\rb", std::string("7")}));
}

TEST(SseParser, LinesSplitAcrossChunks) {
    // The closing blank line is itself split, with CR in one chunk and LF in the next.
    auto events = parse(std::vector<std::string>{"ev", "ent: notify\r", "\ndata: {\"id\"", ":1}\n", "\r", "\n"});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (SseEvent{"notify", "{\"id\":1}", std::nullopt}));
}

TEST(SseParser, LimitsOfLinesNamesIdsAndData) {
    // Names and ids are accepted up to 32 bytes; 33 is one too many and leaves the previous value
    // standing.
    const std::string name33(33, 'e');
    const std::string name32(32, 'e');
    std::string text = "event: first\nevent: " + name33 + "\ndata: 1\n\n";
    text += "event: " + name32 + "\ndata: 2\n\n";
    text += "id: " + std::string(33, '9') + "\nid: 12\nid: " + std::string(33, '8') + "\ndata: 3\n\n";
    // The explicit length 17 is needed because a plain literal would end at the NUL.
    text += std::string("id: a\0b\ndata: 4\n\n", 17);
    // A line of 8192 bytes is accepted; one of 8193 (a trailing CR counts) is dropped whole.
    text += "event: long\ndata: " + std::string(8192 - 6, 'd') + "\r\n\n";
    // "data: " is 6 bytes, so 6 + 8185 + 1 for the CR makes exactly 8192.
    text += "data: " + std::string(8192 - 7, 'k') + "\r\n\n";
    auto events = parse(text);
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0].event, "first") << "an over-long name leaves the earlier one";
    EXPECT_EQ(events[1].event, name32);
    EXPECT_EQ(events[2].id, std::string("12"));
    EXPECT_EQ(events[3].id, std::string("12")) << "an id holding NUL is refused";
    EXPECT_EQ(events[3].data, "4");
    EXPECT_EQ(events[4].event, "long");
    EXPECT_EQ(events[4].data, "") << "the 8193-byte data line is dropped, the name stays";
    EXPECT_EQ(events[5].data, std::string(8192 - 7, 'k')) << "an 8192-byte line is read";
}

TEST(SseParser, DataStaysBelowItsLimit) {
    const std::string part(4000, 'a');
    // Two parts and their newline make 8001 bytes. Adding a newline and 200 more would give 8202,
    // so that line is skipped, yet the short "c" after it still fits and is appended.
    auto events = parse("data: " + part + "\ndata: " + part + "\ndata: " + std::string(200, 'b') + "\ndata: c\n\n");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].data, part + "\n" + part + "\nc") << "the line that would reach 8192 bytes is ignored";
    EXPECT_LT(events[0].data.size(), 8192u + 1);
}

TEST(SseParser, InvalidUtf8BecomesReplacementCharacters) {
    auto events = parse("data: a\xff\n\n");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].data, "a\xef\xbf\xbd");
}

}  // namespace
}  // namespace korvi::notify
