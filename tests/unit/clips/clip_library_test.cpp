/*
 * Checks how clips are kept on disk and how commands change them. A clip is a pair of files,
 * "<id>.mp4" in the folder and ".korvi/<id>.json" beside it, with an optional ".korvi/<id>.jpg"
 * thumbnail. The tests that touch files build such pairs in a TmpDir of their own, call the
 * library, then look at the returned value, the error text or the files left behind. The videos
 * are plain text, so probing one finds no picture size, and a width of 0 shows that a sidecar was
 * not used.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "clips/clip_commands.hpp"
#include "clips/clip_library.hpp"
#include "clips/clip_texts.hpp"
#include "fakes/test_support.hpp"

using namespace korvi::clips;
using korvi::testing::TmpDir;
using korvi::testing::write_file;
namespace fs = std::filesystem;

namespace {

// A clip of the folder: a video of some bytes and a sidecar.
void make_clip(const fs::path& folder, const std::string& id, const std::string& sidecar = R"({"createdMs":5})") {
    // Also creates the clip folder itself, and does nothing when both exist, so several clips can
    // be made in one folder.
    fs::create_directories(folder / ".korvi");
    write_file(folder / (id + ".mp4"), "not really a video");
    write_file(folder / ".korvi" / (id + ".json"), sidecar);
}

}  // namespace

TEST(ClipLibrary, IdRules) {
    struct Case {
        std::string id;
        bool valid;
    };
    // Dots and blanks may stand inside an id but not at its end, and two dots in a row are refused
    // anywhere, which keeps ids from climbing out of the folder. The length limit is 120, and a
    // letter outside ASCII is refused.
    const Case cases[] = {
        {"a b", true},           {"Race (2)", true},     {"a.b", true},         {"Clip_1-x", true},
        {std::string(120, 'a'), true},
        {"..a", false},          {"a..b", false},        {"a.", false},         {"a ", false},
        {"_a", false},           {".hidden", false},     {"", false},           {std::string(121, 'a'), false},
        {"a/b", false},          {"a%2e", false},        {"é", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_clip_id(c.id), c.valid) << c.id;
}

TEST(ClipLibrary, ReadsSidecarsLenientlyAboutAbsenceAndStrictlyAboutForm) {
    auto only_created = parse_clip_meta(R"({"createdMs":7})");
    ASSERT_TRUE(only_created);
    Meta expected;
    expected.created_ms = 7;
    EXPECT_EQ(*only_created, expected);

    // The unknown key "other" and the blank after the closing brace are both accepted, unlike the
    // trailing text refused below.
    auto full = parse_clip_meta(
        R"({"title":"T","region":"vc","createdMs":1,"durationMs":2,"width":3,"height":4,"favourite":true,"from":"F","highlight":"race_win","other":[1]} )");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->title, "T");
    EXPECT_EQ(full->region, korvi::base::Region::vc);
    EXPECT_TRUE(full->favourite);
    EXPECT_EQ(full->highlight, "race_win");

    const char* refused[] = {
        R"({"createdMs":1,"createdMs":2})",  // a key twice
        R"({"width":70000})",                // out of range
        R"({"createdMs":-1})",
        R"({"region":"de"})",
        R"({"favourite":"yes"})",
        R"({"title":5})",
        R"({"createdMs":1} x)",              // trailing text
        R"([1])",
    };
    for (const char* text : refused) EXPECT_FALSE(parse_clip_meta(text)) << text;
    // Well-formed JSON, but the 12 bytes around the title push it over the size limit.
    std::string big = R"({"title":")" + std::string(max_sidecar_bytes, 'a') + R"("})";
    EXPECT_FALSE(parse_clip_meta(big));

    // What is written reads back, keys in their fixed order.
    Meta m;
    m.title = "x";
    m.region = korvi::base::Region::bs;
    m.created_ms = 9;
    m.favourite = true;
    m.from = "y";
    EXPECT_EQ(clip_meta_json(m),
              R"({"title":"x","region":"bs","createdMs":9,"durationMs":0,"width":0,"height":0,"favourite":true,"from":"y","highlight":null})");
    // The unset highlight is written as null, so this also shows that null reads back as absent.
    EXPECT_EQ(parse_clip_meta(clip_meta_json(m)), m);
}

TEST(ClipLibrary, NamesClipsFromTitles) {
    TmpDir dir;
    const fs::path folder = dir.path();
    EXPECT_EQ(name_clip(folder, "Highway chase!"), "Highway chase");
    make_clip(folder, "Highway chase");
    EXPECT_EQ(name_clip(folder, "Highway chase!"), "Highway chase (2)");
    // No letter here is allowed in an id, so nothing is left of the title and the plain "Clip" is
    // used.
    EXPECT_EQ(name_clip(folder, "Ćšđ"), "Clip");
    EXPECT_EQ(name_clip(folder, "  Sunset...  "), "Sunset");
    // Cutting at 100 leaves room below the id limit of 120 for a suffix such as " (2)".
    EXPECT_EQ(name_clip(folder, std::string(300, 'a')), std::string(100, 'a'));
    EXPECT_EQ(name_clip(folder, "Drift ."), "Drift  (2)");  // the base ends in a blank, so it is no id
    // A number at the end cannot cure the leading dots, so the title is given up for "Clip " and a
    // number. Only the start of that name is checked.
    EXPECT_TRUE(name_clip(folder, "..dots").starts_with("Clip 1"));
    // Only the video blocks a name.
    write_file(folder / ".korvi" / "Free.json", "{}");
    EXPECT_EQ(name_clip(folder, "Free"), "Free");
}

TEST(ClipLibrary, ListsClipsNewestFirstAndProbesWhenTheSidecarIsUnusable) {
    TmpDir dir;
    const fs::path folder = dir.path();
    make_clip(folder, "Old", R"({"createdMs":100})");
    make_clip(folder, "New", R"({"createdMs":300,"title":"Best"})");
    // The width makes the whole sidecar unusable, so its createdMs of 200 is lost too; otherwise
    // this clip would sort between New and Old.
    make_clip(folder, "Broken", R"({"createdMs":200,"width":70000})");
    make_clip(folder, "Upper", R"({"createdMs":50})");
    fs::rename(folder / "Upper.mp4", folder / "Upper.MP4");
    make_clip(folder, "Mixed", R"({"createdMs":60})");
    fs::rename(folder / "Mixed.mp4", folder / "Mixed.Mp4");
    write_file(folder / "Lonely.mp4", "no sidecar");

    auto items = list_clips(folder);
    std::vector<std::string> ids;
    for (const auto& i : items) ids.push_back(i.id);
    // The broken sidecar falls back to the video's last-write time (now), so it comes first. Clips are
    // found by "<id>.mp4": on a file system that tells case apart an ".MP4" video has no such file.
    EXPECT_EQ(ids, (std::vector<std::string>{"Broken", "New", "Old"}));
    EXPECT_EQ(items[0].width, 0);
    EXPECT_FALSE(items[0].title);
    EXPECT_EQ(items[1].title, "Best");
    // The size of 18 is the byte count of make_clip's text. The sidecar's "from" is not part of a
    // list item.
    EXPECT_EQ(clip_item_json(items[2]).dump(),
              R"({"id":"Old","title":null,"region":null,"createdMs":100,"durationMs":0,"width":0,"height":0,"size":18,"favourite":false,"hasThumb":false,"highlight":null})");
    EXPECT_TRUE(list_clips(folder / "missing").empty());
    EXPECT_TRUE(list_clips(std::nullopt).empty());
}

TEST(ClipLibrary, FindsClipsOnlyWithValidIdsAndBothFiles) {
    TmpDir dir;
    make_clip(dir.path(), "Race");
    write_file(dir / "Lonely.mp4", "x");
    EXPECT_TRUE(find_clip(dir.path(), "Race"));
    EXPECT_EQ(find_clip(std::nullopt, "Race").error().message, texts::no_clips_folder);
    // A malformed id gets its own message, apart from the one for a well-formed id whose files are
    // incomplete.
    EXPECT_EQ(find_clip(dir.path(), "../Race").error().message, texts::not_a_clip);
    EXPECT_EQ(find_clip(dir.path(), "Lonely").error().message, texts::clip_gone);
}

TEST(ClipLibrary, DefaultFolderFollowsTheUserDirsFileAndTheFolderPreference) {
    TmpDir dir;
    const char* old_home = std::getenv("HOME");
    const char* old_config = std::getenv("XDG_CONFIG_HOME");
    // Copied because setenv may change the text that getenv points to. The checks below use
    // EXPECT, so a failed one still reaches the lines that restore the environment.
    const std::string saved_home = old_home ? old_home : "";
    ::setenv("HOME", dir.path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(default_clips_folder(), dir / "Videos" / "Korvi Clips");
    fs::create_directories(dir / ".config");
    // The comment line is skipped, the quotes are removed and $HOME is expanded.
    write_file(dir / ".config" / "user-dirs.dirs", "# comment\nXDG_VIDEOS_DIR=\"$HOME/Filmovi\"\n");
    EXPECT_EQ(default_clips_folder(), dir / "Filmovi" / "Korvi Clips");
    EXPECT_EQ(clips_folder(std::optional<std::string>("   ")), dir / "Filmovi" / "Korvi Clips");
    // A folder set by the user is trimmed and taken as it is, without "Korvi Clips" added; a blank
    // one counts as not set.
    EXPECT_EQ(clips_folder(std::optional<std::string>("  /data/clips ")), fs::path("/data/clips"));
    ::setenv("HOME", saved_home.c_str(), 1);
    if (old_config) ::setenv("XDG_CONFIG_HOME", old_config, 1);
}

TEST(ClipLibrary, StartUpSweepRemovesOnlyLeftoversOfInterruptedWrites) {
    TmpDir dir;
    const fs::path f = dir.path();
    make_clip(f, "Keep");
    // This clip has a sidecar and A.trimming.mp4 has none, which is what tells a real clip from a
    // leftover of the same form.
    make_clip(f, "Real.trimming");  // a clip whose name only looks like a trim's temporary file
    for (const char* name : {"A.mp4.part", "A.trimming.mp4", "A.trimming.mp4.part", "notes.part", ".x.mp4.part"})
        write_file(f / name, "x");
    for (const char* name : {"A.json.part", "A.jpg.part", "Keep.jpg"}) write_file(f / ".korvi" / name, "x");
    remove_leftover_clip_files(f);
    for (const char* gone : {"A.mp4.part", "A.trimming.mp4", "A.trimming.mp4.part", ".korvi/A.json.part", ".korvi/A.jpg.part"})
        EXPECT_FALSE(fs::exists(f / gone)) << gone;
    // notes.part lacks the ".mp4" before its ending, and ".x" is not a valid id, so the sweep
    // leaves both alone.
    for (const char* kept : {"Keep.mp4", ".korvi/Keep.json", ".korvi/Keep.jpg", "Real.trimming.mp4", "notes.part", ".x.mp4.part"})
        EXPECT_TRUE(fs::exists(f / kept)) << kept;
}

TEST(ClipCommands, CleansTitles) {
    struct Case {
        std::string in;
        std::optional<std::string> out;
    };
    // The limit of 80 counts characters, not bytes: the two-byte letter and 79 more make 81 bytes.
    // In the last case the literal is split because "b" would otherwise be read as part of the hex
    // escape.
    const Case cases[] = {
        {"  Big   jump  ", "Big jump"},
        {"one\ttwo", "onetwo"},  // a control character between words joins them
        {" \n\x01 ", std::nullopt},
        {std::string(100, 'x'), std::string(80, 'x')},
        {"\xC3\xA9" + std::string(90, 'y'), "\xC3\xA9" + std::string(79, 'y')},
        {"a\xC2\x85" "b", "ab"},  // U+0085 is a control character
    };
    for (const auto& c : cases) EXPECT_EQ(clean_clip_title(c.in), c.out) << c.in;
}

TEST(ClipCommands, UpdateChecksTheTitleLengthFirstAndKeepsFrom) {
    TmpDir dir;
    make_clip(dir.path(), "Race", R"({"createdMs":0,"from":"Origin","favourite":true,"highlight":"race_win"})");
    make_clip(dir.path(), "Damaged", R"({"createdMs":5,"width":70000,"from":"Lost"})");
    // 321 bytes are refused before the clip is looked up.
    EXPECT_EQ(update_clip(dir.path(), "Gone", ClipUpdate{std::string(321, 'a'), std::nullopt}).error().message, texts::title_too_long);
    EXPECT_EQ(update_clip(dir.path(), "Gone", ClipUpdate{std::string(320, 'a'), std::nullopt}).error().message, texts::clip_gone);

    auto item = update_clip(dir.path(), "Race", ClipUpdate{"  Finish  line ", false});
    ASSERT_TRUE(item) << item.error().message;
    EXPECT_EQ(item->title, "Finish line");
    EXPECT_FALSE(item->favourite);
    EXPECT_EQ(item->created_ms, 0u);  // the sidecar's own value, as the list shows it
    auto meta = read_clip_meta(dir / ".korvi" / "Race.json");
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->from, "Origin");
    EXPECT_EQ(meta->highlight, "race_win");
    EXPECT_FALSE(fs::exists(dir / ".korvi" / "Race.json.part"));

    // An unreadable sidecar is rebuilt from the video: its last-write time and the probe.
    auto rebuilt = update_clip(dir.path(), "Damaged", ClipUpdate{});
    ASSERT_TRUE(rebuilt);
    EXPECT_GT(rebuilt->created_ms, 1'000'000'000'000u);
    EXPECT_EQ(rebuilt->width, 0);
    EXPECT_FALSE(read_clip_meta(dir / ".korvi" / "Damaged.json")->from);
}

TEST(ClipCommands, ThumbnailChecksComeInOrder) {
    TmpDir dir;
    make_clip(dir.path(), "Race");
    const std::string jpeg_b64 = "/9j/" + std::string(200, 'A');  // FF D8 FF then zeros: 153 bytes
    struct Case {
        std::string id;
        std::string text;
        std::string_view message;
    };
    // The first text also has a length that is not a multiple of four, yet the size message wins.
    // The "Race" rows decode properly and name an existing clip, so they reach the picture check;
    // the last one starts like a JPEG but is too short.
    const Case cases[] = {
        {"Gone", std::string(614'401, 'A'), texts::thumb_too_large},
        {"Gone", "AAA", texts::thumb_not_valid},              // not a multiple of four
        {"Gone", "AB==", texts::thumb_not_valid},             // unused bits set
        {"Gone", "/9j/\n" + std::string(200, 'A'), texts::thumb_not_valid},
        {"Gone", jpeg_b64, texts::clip_gone},                 // the clip is looked up after decoding
        {"Race", "iVBORw0KGgo" "A" + std::string(200, 'A'), texts::thumb_not_jpeg},  // a PNG
        {"Race", "/9j/" + std::string(128, 'A'), texts::thumb_not_jpeg},  // 99 bytes
    };
    for (const auto& c : cases) {
        auto st = store_clip_thumb(dir.path(), c.id, c.text);
        ASSERT_FALSE(st) << c.text.substr(0, 20);
        EXPECT_EQ(st.error().message, c.message) << c.text.substr(0, 20);
    }
    // Has to come before the successful store below, as it proves that no refused text left a
    // file.
    EXPECT_FALSE(fs::exists(dir / ".korvi" / "Race.jpg"));
    ASSERT_TRUE(store_clip_thumb(dir.path(), "Race", jpeg_b64));
    EXPECT_EQ(fs::file_size(dir / ".korvi" / "Race.jpg"), 153u);
    EXPECT_FALSE(fs::exists(dir / ".korvi" / "Race.jpg.part"));
}
