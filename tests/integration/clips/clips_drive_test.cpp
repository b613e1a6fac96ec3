// Clips from the outside: korvi-drive over a fixture home fills its replay buffer from an ffmpeg-made
// clip, saves, lists, renames, deletes (to the home's freedesktop Trash), stores thumbnails and trims; ffprobe and
// ffmpeg judge the files, and curl judges the loopback media endpoint.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "fakes/drive_process.hpp"
#include "fakes/test_support.hpp"
#include "integration/clips/ffmpeg_tools.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace korvi::testing::ffmpeg;

// Runs korvi-drive as a process of its own on a temporary home and judges clips by its JSON
// answers, the files it leaves and its HTTP endpoint. Starting a Drive reads its output up to the
// line with the media base; after that, commands go out and their answers are unwrapped as a
// success or a refusal. A test has to feed the replay buffer from the encoded game video before a
// save can give a clip, and the id of that clip then leads to its video, sidecar, thumbnail and
// address.
class Drive : public korvi::testing::DriveProcess {
public:
    Drive(const fs::path& home, std::vector<std::string> extra = {})
        : DriveProcess(args_for(home, std::move(extra)), env_for(home)) {
        // The first line names the loopback clip media base of the run.
        while (auto line = next_line(std::chrono::seconds(10))) {
            // Lines before the one with the media base are dropped. If no line comes within 10
            // seconds the loop ends and `media` stays empty.
            if (line->contains("clipMedia")) {
                media = (*line)["clipMedia"].get<std::string>();
                break;
            }
        }
    }
    // The home and both XDG folders point into the fixture, so the clips, settings and Trash of
    // the user running the tests are not touched. Static, like args_for, because both run before
    // the base class is constructed.
    static std::map<std::string, std::string> env_for(const fs::path& home) {
        return {{"HOME", home.string()},
                {"XDG_DATA_HOME", (home / ".local" / "share").string()},
                {"XDG_CONFIG_HOME", (home / ".config").string()}};
    }
    // Some commands succeed with null, so the presence of `ok` is checked apart from its value: a
    // failed call returns null too, but marks the test as failed.
    json ok(const std::string& cmd, json args = json::object()) {
        json a = call(cmd, std::move(args));
        EXPECT_TRUE(a.contains("ok")) << cmd << ": " << a.dump();
        return a.value("ok", json());
    }
    json err(const std::string& cmd, json args = json::object()) {
        json a = call(cmd, std::move(args));
        EXPECT_TRUE(a.contains("err")) << cmd << ": " << a.dump();
        return a.value("err", json());
    }
    // A feed is a request of its own kind and not a command, so the answer comes back still
    // wrapped and the caller checks it for `ok`.
    json feed(json request) {
        send(json{{"ringFeed", std::move(request)}});
        return next_answer();
    }
    std::string media;

private:
    static std::vector<std::string> args_for(const fs::path& home, std::vector<std::string> extra) {
        std::vector<std::string> args = {"--data-dir", (home / "launcher").string()};
        for (auto& e : extra) args.push_back(std::move(e));
        return args;
    }
};

class ClipsDrive : public ::testing::Test {
protected:
    // The game video is 40 s long, more than the 30 s a save takes, so a save has to choose the
    // newest part. The second video has B-frames, for the trims that must be refused.
    static void SetUpTestSuite() {
        dir_ = std::make_unique<korvi::testing::TmpDir>();
        const CommandRun enc = run(encode_args(0, 40) + q(*dir_ / "game.mp4"));
        ASSERT_EQ(enc.status, 0) << enc.out;
        const CommandRun bframes = run(encode_args(2, 2) + q(*dir_ / "bframes.mp4"));
        ASSERT_EQ(bframes.status, 0) << bframes.out;
    }
    static void TearDownTestSuite() { dir_.reset(); }
    static fs::path game() { return *dir_ / "game.mp4"; }
    static fs::path bframes() { return *dir_ / "bframes.mp4"; }

    // Makes the home along with the folder passed as the data directory, before a test body starts
    // its Drive.
    void SetUp() override { fs::create_directories(home / "launcher"); }
    // The default folder; the first test checks that the status names this same path.
    fs::path clips() const { return home / "Videos" / "Korvi Clips"; }
    // The body is thrown away and -s silences the progress meter, so `out` holds just the
    // three-digit status.
    CommandRun curl(const std::string& args) const { return run("curl -s -o /dev/null -w '%{http_code}' " + args); }

    static std::unique_ptr<korvi::testing::TmpDir> dir_;
    korvi::testing::TmpDir work;
    fs::path home = work / "home";
    fs::path chime = work / "chime.wav";
};

std::unique_ptr<korvi::testing::TmpDir> ClipsDrive::dir_;

// ffprobe writes durations as strings. A missing one reads as 0, which then fails the range checks
// of the caller.
double number(const json& j, const char* key) { return std::stod(j.value(key, std::string("0"))); }

}  // namespace

TEST_F(ClipsDrive, SavesTheLastSecondsOfAFeedAsAnMp4ThatFfmpegAccepts) {
    const fs::path opened = work / "opened.txt";
    Drive drive(home, {"--chime-dump", chime.string(), "--opener-log", opened.string()});
    ASSERT_FALSE(drive.media.empty());

    json status = drive.ok("clips_status");
    EXPECT_EQ(status["state"], "off");
    EXPECT_EQ(status["heldSeconds"], 0.0);
    EXPECT_EQ(status["folder"], clips().string());
    EXPECT_EQ(status["defaultFolder"], clips().string());
    // Asked before the first feed, while the buffer is still empty.
    EXPECT_EQ(drive.err("clips_save")["message"],
              "Nothing has been recorded yet. Clips records while the game is the window in front.");

    // 40 s of game with a 6 s pause at 25 s: the pause is not held and not saved.
    json fed = drive.feed({{"file", game().string()}, {"gapMs", json::array({json::array({25000, 6000})})}});
    ASSERT_TRUE(fed.contains("ok")) << fed.dump();
    // At least the 30 s of a full save must be held. The upper bound, well below the 34 s or more
    // that 40 s of game would give, shows that old material is dropped.
    EXPECT_GE(fed["ok"]["heldSeconds"].get<double>(), 30.0);
    EXPECT_LE(fed["ok"]["heldSeconds"].get<double>(), 33.1);

    json item = drive.ok("clips_save");
    ASSERT_TRUE(item.is_object());
    // The id is also the file name of the video and the sidecar, so its shape decides what the
    // user sees in the folder.
    EXPECT_TRUE(std::regex_match(item["id"].get<std::string>(),
                                 std::regex(R"(KorviRP \d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d)")))
        << item.dump();
    EXPECT_EQ(item["title"], nullptr);
    EXPECT_EQ(item["region"], "en");
    EXPECT_EQ(item["width"], 320);
    EXPECT_EQ(item["hasThumb"], false);
    // The event has already been collected when the save answers, and it carries the same item as
    // the answer.
    ASSERT_FALSE(drive.events.empty());
    EXPECT_EQ(drive.events.back()["event"], "clips:saved");
    EXPECT_EQ(drive.events.back()["payload"], item);

    const fs::path video = clips() / (item["id"].get<std::string>() + ".mp4");
    const json p = probe_streams(video);
    ASSERT_EQ(p["streams"].size(), 2u) << p.dump();
    EXPECT_EQ(p["streams"][0]["codec_name"], "h264");
    EXPECT_EQ(p["streams"][0]["profile"], "High");
    EXPECT_EQ(p["streams"][1]["codec_name"], "aac");
    EXPECT_EQ(p["streams"][1]["profile"], "LC");
    // The pause falls within the last 30 s of the game. Had its 6 s been counted, 180 pictures
    // would be missing and about 720 left, far outside the 900 ± 35 accepted below.
    const double seconds = number(p["format"], "duration");
    EXPECT_GT(seconds, 29.0);
    EXPECT_LT(seconds, 30.6);
    // Every picture of the 30 s is there: the pause took no room.
    EXPECT_NEAR(std::stod(p["streams"][0]["nb_read_frames"].get<std::string>()), 30.0 * 30, 35.0);
    const auto flags = video_key_flags(video);
    ASSERT_FALSE(flags.empty());
    // A clip has to open on a key frame, since a decoder cannot build the pictures before one.
    EXPECT_EQ(flags.front().substr(0, 1), "K");
    expect_clean_decode(video);
    auto meta = json::parse(korvi::testing::read_file(clips() / ".korvi" / (item["id"].get<std::string>() + ".json")));
    // A saved clip has no source; a trimmed one names the clip it was cut from here.
    EXPECT_EQ(meta["from"], nullptr);
    EXPECT_EQ(meta["favourite"], false);
    EXPECT_EQ(fs::file_size(chime), 40'364u);

    // Saving copies out of the buffer and does not empty it, so a second save straight after would
    // still find its 30 s.
    status = drive.ok("clips_status");
    EXPECT_GE(status["heldSeconds"].get<double>(), 30.0);

    // The folder opens through the desktop's opener, handed over as one path.
    EXPECT_EQ(drive.ok("clips_open_folder"), nullptr);
    EXPECT_NE(korvi::testing::read_file(opened).find(clips().string()), std::string::npos);
}

TEST_F(ClipsDrive, TwoSavesAtOnceGiveOneClip) {
    // The Drive's `call` waits for its answer, so two overlapping saves have to be written by
    // hand, both in one send.
    Drive drive(home, {"--chime-dump", chime.string()});
    ASSERT_TRUE(drive.feed({{"file", game().string()}}).contains("ok"));
    // Both calls are on their way before either answers.
    drive.send_line(R"({"id":101,"window":"main","cmd":"clips_save","args":{}})" "\n"
                    R"({"id":102,"window":"main","cmd":"clips_save","args":{}})");
    // The first declarator is evaluated before the second, so `a` is the answer that arrived
    // first. That may belong to either request, which is why the ids are not compared.
    json a = drive.next_answer(), b = drive.next_answer();
    const int oks = a.contains("ok") + b.contains("ok");
    // Names the refusal only when exactly one save succeeded; with two successes it refers to `b`
    // and is not used.
    const json& refused = a.contains("err") ? a : b;
    if (oks == 1) {
        EXPECT_EQ(refused["err"]["message"], "A clip is already being saved");
        EXPECT_EQ(refused["err"]["kind"], "rate_limited");
    } else {
        // The first save may have finished before the second began; both are then whole clips.
        EXPECT_EQ(oks, 2) << a.dump() << b.dump();
    }
}

// Refused trims, asked many times over: each answer keeps its members whole. The trim hands its work to
// the blocking pool, and a fault there once freed part of the answer before it was written.
TEST_F(ClipsDrive, RefusedTrimsAnswerWithWholeMemberNamesEveryTime) {
    Drive drive(home);
    ASSERT_TRUE(drive.feed({{"file", game().string()}}).contains("ok"));
    const std::string id = drive.ok("clips_save")["id"];
    // Copied in without a sidecar, unlike the saved clip.
    fs::copy_file(bframes(), clips() / "Bframes.mp4");
    // A clip with B-frames, a clip that does not exist, and two cuts of 0.2 s and 0.1 s, both
    // under the half second a clip needs. The last one asks to replace the original, so the
    // refusal is reached on that path too.
    const json cases = json::array({
        json{{"id", "Bframes"}, {"start", 0}, {"end", 1.5}, {"replace", false}},
        json{{"id", "No such clip"}, {"start", 0}, {"end", 1.5}, {"replace", false}},
        json{{"id", id}, {"start", 3.0}, {"end", 3.2}, {"replace", false}},
        json{{"id", id}, {"start", 9.8}, {"end", 9.9}, {"replace", true}},
    });
    // 25 rounds of 4 cases make 100 refusals from one process, since a fault in memory use may not
    // show at the first.
    for (int round = 0; round < 25; ++round) {
        for (const json& args : cases) {
            const json answer = drive.call("clips_trim", args);
            ASSERT_TRUE(answer.contains("err")) << args.dump() << " -> " << answer.dump();
            const json& err = answer["err"];
            std::set<std::string> members;
            for (const auto& [key, value] : err.items()) members.insert(key);
            // Comparing the full set of names catches a garbled or additional member, which
            // looking up `kind` and `message` one by one would miss.
            ASSERT_EQ(members, (std::set<std::string>{"kind", "message"})) << args.dump() << " -> " << answer.dump();
            ASSERT_FALSE(err["message"].get<std::string>().empty());
        }
    }
}

TEST_F(ClipsDrive, ListsUpdatesThumbnailsTrimsAndDeletes) {
    Drive drive(home, {"--chime-dump", chime.string()});
    ASSERT_TRUE(drive.feed({{"file", game().string()}}).contains("ok"));
    const json saved = drive.ok("clips_save");
    const std::string id = saved["id"];

    json list = drive.ok("clips_list");
    ASSERT_EQ(list.size(), 1u);
    // The list reads the clip back from the folder in the same form in which the save announced
    // it.
    EXPECT_EQ(list[0], saved);

    // Update: the title is cleaned; an unknown id and a bad id get their sentences.
    json updated = drive.ok("clips_update", {{"id", id}, {"update", {{"title", "  Big \t jump  "}, {"favourite", true}}}});
    // Blanks at both ends are cut and the run of blank, tab, blank in the middle becomes one
    // blank.
    EXPECT_EQ(updated["title"], "Big jump");
    EXPECT_EQ(updated["favourite"], true);
    // An update may also be an array in the order title, favourite. The null leaves the title
    // alone, so only the favourite changes.
    updated = drive.ok("clips_update", {{"id", id}, {"update", json::array({nullptr, false})}});
    EXPECT_EQ(updated["title"], "Big jump");
    EXPECT_EQ(updated["favourite"], false);
    // A malformed id and a well-formed one without a clip are told apart by their sentences.
    EXPECT_EQ(drive.err("clips_update", {{"id", "..x"}, {"update", json::object()}})["message"], "That is not a clip");
    EXPECT_EQ(drive.err("clips_update", {{"id", "Gone"}, {"update", json::object()}})["message"],
              "That clip is no longer in your clips folder");

    // Thumbnail: a real JPEG from ffmpeg.
    const fs::path jpg = work / "thumb.jpg";
    ASSERT_EQ(run("ffmpeg -v error -y -i " + q(clips() / (id + ".mp4")) + " -frames:v 1 " + q(jpg)).status, 0);
    // -w0 keeps the base64 on one line without a newline, so the output can be sent as it is.
    const CommandRun b64 = run("base64 -w0 " + q(jpg));
    ASSERT_EQ(b64.status, 0);
    EXPECT_EQ(drive.ok("clips_thumb", {{"id", id}, {"jpeg", b64.out}}), nullptr);
    // The limit applies to the text as sent: 614,401 characters is one more than 600 × 1024.
    EXPECT_EQ(drive.err("clips_thumb", {{"id", id}, {"jpeg", std::string(614'401, 'A')}})["message"], "That thumbnail is too large");
    // Still true after the oversized picture was refused, so the refusal did not disturb the
    // stored one.
    EXPECT_EQ(drive.ok("clips_list")[0]["hasThumb"], true);

    // Trims: a new clip beside the old one, then the old one in place.
    json cut = drive.ok("clips_trim", {{"id", id}, {"start", 2.3}, {"end", 12.0}, {"replace", false}});
    EXPECT_EQ(cut["id"], id + " trimmed");
    // From 2.3 s to 12.0 s is 9.7 s, so 9700 ms; the cut may differ from it by 60 ms.
    EXPECT_NEAR(cut["durationMs"].get<double>(), 9700, 60);
    auto cut_meta = json::parse(korvi::testing::read_file(clips() / ".korvi" / (id + " trimmed.json")));
    // The new clip points back to its source and takes over the title.
    EXPECT_EQ(cut_meta["from"], id);
    EXPECT_EQ(cut_meta["title"], "Big jump");
    expect_clean_decode(clips() / (id + " trimmed.mp4"));
    EXPECT_EQ(drive.err("clips_trim", {{"id", id}, {"start", 9.8}, {"end", 9.9}, {"replace", true}})["message"],
              "Could not trim the clip: a clip has to be at least half a second long");
    json in_place = drive.ok("clips_trim", {{"id", id}, {"start", 0}, {"end", 5}, {"replace", true}});
    // Replacing keeps the id and title, so whatever refers to the clip stays valid while its video
    // changes.
    EXPECT_EQ(in_place["id"], id);
    EXPECT_EQ(in_place["hasThumb"], false);  // the old picture no longer fits
    EXPECT_EQ(in_place["title"], "Big jump");
    // The working file beside the clip must not remain once the replacement is done.
    EXPECT_FALSE(fs::exists(clips() / (id + ".trimming.mp4")));
    // The replaced original and the earlier cut: replacing adds no third clip.
    EXPECT_EQ(drive.ok("clips_list").size(), 2u);

    // Delete: the video goes to the Trash, the sidecar and thumbnail are gone.
    EXPECT_EQ(drive.ok("clips_delete", {{"id", id}}), nullptr);
    EXPECT_FALSE(fs::exists(clips() / (id + ".mp4")));
    EXPECT_FALSE(fs::exists(clips() / ".korvi" / (id + ".json")));
    // The freedesktop Trash of the home: the file and its restore record (gio's trash:// listing needs
    // the gvfs daemons, which this machine does not run).
    const fs::path trash = home / ".local" / "share" / "Trash";
    EXPECT_TRUE(fs::exists(trash / "files" / (id + ".mp4")));
    const std::string info = korvi::testing::read_file(trash / "info" / (id + ".mp4.trashinfo"));
    EXPECT_NE(info.find("Path="), std::string::npos) << info;
    // What remains is the trimmed clip: deleting the source leaves clips cut from it alone.
    EXPECT_EQ(drive.ok("clips_list").size(), 1u);
    EXPECT_EQ(drive.err("clips_delete", {{"id", id}})["message"], "That clip is no longer in your clips folder");
}

TEST_F(ClipsDrive, LoopbackMediaEndpointIsGuarded) {
    Drive drive(home);
    ASSERT_TRUE(drive.feed({{"file", game().string()}}).contains("ok"));
    const std::string id = drive.ok("clips_save")["id"];
    // Percent-encoded id: blanks as %20.
    std::string encoded;
    // Blanks are the only characters to encode, as a saved id otherwise has just letters, digits,
    // dots and hyphens.
    for (char c : id) encoded += c == ' ' ? std::string("%20") : std::string(1, c);
    const std::string base = drive.media;
    const std::string origin = base.substr(0, base.find('/', 7));
    const std::string token = base.substr(origin.size() + 1);
    ASSERT_EQ(token.size(), 32u);
    const std::string video = base + "/v/" + encoded + ".mp4";
    const auto size = fs::file_size(clips() / (id + ".mp4"));

    // Arguments for curl and the status that must come back.
    struct Case {
        std::string args;
        std::string status;
    };
    // Several ranges, an empty suffix and a unit other than bytes all count as ranges that cannot
    // be served. An escape that cannot be decoded is a bad request, while a decoded name that
    // leads to no clip, a missing token or a foreign Host is answered as not found. The last case
    // asks for a thumbnail that was not stored.
    const Case cases[] = {
        {q(video), "200"},
        {"-r 0-99 " + q(video), "206"},
        {"-H 'Range: bytes=0-1,5-6' " + q(video), "416"},
        {"-H 'Range: bytes=-0' " + q(video), "416"},
        {"-H 'Range: items=0-1' " + q(video), "416"},
        {"-X POST " + q(video), "405"},
        {q(origin + "/" + std::string(32, '0') + "/v/" + encoded + ".mp4"), "404"},
        {q(origin + "/v/" + encoded + ".mp4"), "404"},
        {"-H 'Host: evil.example' " + q(video), "404"},
        {q(base + "/v/%zz.mp4"), "400"},
        {q(base + "/v/%2e%2e" + encoded + ".mp4"), "404"},
        {q(base + "/t/" + encoded + ".jpg"), "404"},
    };
    // EXPECT lets the remaining cases run after a failure, and the arguments name the one that
    // failed.
    for (const auto& c : cases) EXPECT_EQ(curl(c.args).out, c.status) << c.args;

    // The whole file, byte for byte; and the origin headers only for the interface's own origin.
    const fs::path got = work / "got.mp4";
    ASSERT_EQ(run("curl -s -o " + q(got) + " " + q(video)).status, 0);
    EXPECT_EQ(fs::file_size(got), size);
    // cmp exits with 0 only when both files are identical.
    EXPECT_EQ(run("cmp " + q(got) + " " + q(clips() / (id + ".mp4"))).status, 0);
    // -D - sends the headers to the output while the body is dropped. Bytes 0-9 are ten bytes, and
    // the content-range must still give the size of the whole file.
    const CommandRun own = run("curl -s -D - -o /dev/null -H 'Origin: korvi://localhost' -r 0-9 " + q(video));
    EXPECT_NE(own.out.find("access-control-allow-origin: korvi://localhost"), std::string::npos) << own.out;
    EXPECT_NE(own.out.find("content-range: bytes 0-9/" + std::to_string(size)), std::string::npos) << own.out;
    // The request may still be answered; what counts is that the header which would let a foreign
    // page read the answer is absent.
    const CommandRun foreign = run("curl -s -D - -o /dev/null -H 'Origin: https://evil.example' " + q(video));
    EXPECT_EQ(foreign.out.find("access-control-allow-origin"), std::string::npos) << foreign.out;

    // A 600 MiB sparse clip answers 413 without a range and plays by ranges.
    {
        std::FILE* f = std::fopen((clips() / "Huge.mp4").c_str(), "wb");
        ASSERT_TRUE(f);
        std::fclose(f);
        // The size is set without writing 600 MiB to the disk.
        fs::resize_file(clips() / "Huge.mp4", 600ull * 1024 * 1024);
        korvi::testing::write_file(clips() / ".korvi" / "Huge.json", R"({"createdMs":1})");
    }
    EXPECT_EQ(curl(q(base + "/v/Huge.mp4")).out, "413");
    // `0-` asks for everything from the first byte, so it is the range header itself that makes
    // the difference to the 413 above.
    EXPECT_EQ(curl("-r 0- " + q(base + "/v/Huge.mp4")).out, "206");
}
