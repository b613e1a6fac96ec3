// Sharing a clip through the application's dispatcher against the chat service stand-in: the checks
// in their order (size before the MP4 is read, then length), the upload's form, and what comes back.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "chat/chat_session.hpp"
#include "clips/clip_library.hpp"
#include "fakes/chat_stand_in.hpp"
#include "fakes/test_app.hpp"
#include "http/http_client.hpp"
#include "integration/clips/ffmpeg_tools.hpp"
#include "prefs/prefs_store.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using korvi::testing::ChatStandIn;
using namespace korvi::testing::ffmpeg;
using namespace std::chrono_literals;

class ClipShare : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<korvi::testing::TmpDir>();
        const CommandRun short_clip = run(encode_args(0, 3) + q(*dir_ / "short.mp4"));
        ASSERT_EQ(short_clip.status, 0) << short_clip.out;
        // A little over 3 minutes at one small frame a second.
        const CommandRun long_clip = run("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=1 -t 181 -c:v libx264 -bf 0 "
                                         "-pix_fmt yuv420p " + q(*dir_ / "long.mp4"));
        ASSERT_EQ(long_clip.status, 0) << long_clip.out;
    }
    static void TearDownTestSuite() { dir_.reset(); }

    ClipShare() {
        korvi::http::TestSeams seams;
        seams.connect = chat.server().connect_map();
        seams.extra_ca_file = chat.server().ca_file().string();
        korvi::http::http_client().set_test_seams(seams);
        korvi::chat::publish_chat_session(nullptr, korvi::chat::ChatSessionStatus::signed_out);
        t.start();
        // Only the folder changes in a copy of the current preferences, so the other settings stay
        // as the application loaded them.
        auto p = korvi::prefs::prefs_snapshot(*t.app);
        p.clips.folder = folder.string();
        EXPECT_TRUE(korvi::prefs::save_prefs(*t.app, p));
    }
    ~ClipShare() override {
        korvi::chat::publish_chat_session(nullptr, korvi::chat::ChatSessionStatus::signed_out);
        korvi::http::http_client().set_test_seams(std::nullopt);
        t.stop();
    }

    void sign_in() {
        korvi::chat::publish_chat_session(std::make_shared<const korvi::chat::ChatSession>("chat.token_0123456789-abcdef"),
                                          korvi::chat::ChatSessionStatus::signed_in);
    }
    /// A clip of that id: the video (copied, or a sparse file of `size` bytes) and a sidecar.
    void make_clip(const std::string& id, const fs::path& from, std::uint64_t size = 0) {
        fs::create_directories(folder);
        if (!from.empty()) {
            fs::copy_file(from, folder / (id + ".mp4"), fs::copy_options::overwrite_existing);
        } else {
            // resize_file needs an existing file, so an empty one is created and closed first.
            // Growing it gives zeros up to `size` without writing them out.
            std::ofstream(folder / (id + ".mp4")).close();
            fs::resize_file(folder / (id + ".mp4"), size);
        }
        korvi::clips::Meta meta;
        meta.created_ms = 1;
        ASSERT_TRUE(korvi::clips::write_clip_meta(folder / ".korvi" / (id + ".json"), meta));
    }
    // The answer is the command's result or its refusal, depending on the outcome. A wrong outcome
    // is recorded but does not stop the test, so the caller's comparison still runs and shows what
    // came back.
    json share(const std::string& id, bool expect_ok) {
        auto [ok, answer] = korvi::testing::call_command(*t.app, "clips_share_upload", {{"id", id}});
        EXPECT_EQ(ok, expect_ok) << answer;
        return answer;
    }

    static std::unique_ptr<korvi::testing::TmpDir> dir_;
    ChatStandIn chat;
    // The application is built unstarted so that the constructor body can install the seams and
    // the session before any worker runs.
    korvi::testing::TestApp t{{.workers = 1, .blocking = 2, .start = false}};
    korvi::testing::TmpDir work;
    // Initialised from `work`, so it has to stay declared after it.
    fs::path folder = work / "Clips";
};

std::unique_ptr<korvi::testing::TmpDir> ClipShare::dir_;

// Tests compare the whole object with this, so an extra or missing member fails as well as a wrong
// sentence.
json refusal(const char* kind, const std::string& message) { return {{"kind", kind}, {"message", message}}; }

}  // namespace

TEST_F(ClipShare, UploadsTheWholeVideoAsAnAttachmentAndPassesTheAnswerThrough) {
    sign_in();
    // `new_field` stands for a member the application does not know: the comparison below fails if
    // the answer is rebuilt from known fields only.
    chat.answer_json("POST", "/v1/uploads", {{"file", {{"id", "55"}, {"status", "scanning"}, {"new_field", 1}}}}, 201);
    make_clip("Highway chase", *dir_ / "short.mp4");
    json answer = share("Highway chase", true);
    EXPECT_EQ(answer, json({{"file", {{"id", "55"}, {"new_field", 1}, {"status", "scanning"}}}}));

    auto sent = chat.requests_to("/v1/uploads");
    ASSERT_EQ(sent.size(), 1u) << chat.printable_log();
    auto form = ChatStandIn::multipart_parts(sent[0]);
    ASSERT_TRUE(form);
    // The count is checked before the parts are indexed, and the order is fixed too: purpose
    // first, then the file.
    ASSERT_EQ(form->size(), 2u) << "purpose and file, no channel";
    EXPECT_EQ((*form)[0].name, "purpose");
    EXPECT_EQ((*form)[0].data, "attachment");
    EXPECT_EQ((*form)[1].name, "file");
    EXPECT_EQ((*form)[1].file_name, std::string("Highway chase.mp4"));
    EXPECT_EQ((*form)[1].content_type, std::string("video/mp4"));
    EXPECT_EQ((*form)[1].data, korvi::testing::read_file(folder / "Highway chase.mp4"));
}

TEST_F(ClipShare, RefusesInTheCheckOrderAndSendsNothing) {
    sign_in();
    // One byte over 95 MiB is refused before the MP4 is read; exactly 95 MiB goes on to the reader,
    // which refuses these zeros.
    make_clip("Over", {}, 99'614'721);
    // 95 × 1024 × 1024 is 99,614,720, so this file is over by a single byte.
    EXPECT_EQ(share("Over", false), refusal("invalid", "This clip is too big to share (95 MB at most). Trim it shorter first."));
    make_clip("Exact", {}, 99'614'720);
    const json exact = share("Exact", false);
    EXPECT_EQ(exact["kind"], "invalid");
    // Only the opening is fixed here, because the rest is the reader's own reason. rfind from
    // position 0 can match only at the start; the next check makes sure that a reason follows.
    EXPECT_EQ(exact["message"].get<std::string>().rfind("This clip cannot be shared: ", 0), 0u) << exact;
    EXPECT_GT(exact["message"].get<std::string>().size(), std::string("This clip cannot be shared: ").size());

    make_clip("Long", *dir_ / "long.mp4");
    // The long video has 181 pictures at one a second, one second over the 180 allowed, and is
    // small enough to pass the size check.
    EXPECT_EQ(share("Long", false), refusal("invalid", "Clips can be at most 3 minutes long to share. Trim it shorter first."));

    make_clip("No sidecar", *dir_ / "short.mp4");
    fs::remove(folder / ".korvi" / "No sidecar.json");
    EXPECT_EQ(share("No sidecar", false), refusal("invalid", "That is not a clip"));
    // The id would lead out of the clips folder, and gets the same sentence as a clip without a
    // sidecar.
    EXPECT_EQ(share("../Over", false), refusal("invalid", "That is not a clip"));
    // The test is signed in, so the empty log comes from the checks above and not from a missing
    // session.
    EXPECT_TRUE(chat.requests_to("/v1/uploads").empty());
}

TEST_F(ClipShare, WithoutAChatSessionEndsWithTheChatSentenceAfterTheFileChecks) {
    make_clip("Short", *dir_ / "short.mp4");
    // The clip is short, small and has its sidecar, which leaves the missing session as the reason
    // to refuse. The log is then checked for requests of any kind, not only uploads.
    EXPECT_EQ(share("Short", false), refusal("session_expired", "Korvi Chat is not signed in"));
    EXPECT_TRUE(chat.requests().empty());
}
