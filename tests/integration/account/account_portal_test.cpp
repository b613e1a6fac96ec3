// Sign-in, sign-out, web tickets, uploads and images against the loopback stand-in of the account
// portals, through the dispatcher as the interface calls them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/login_throttle.hpp"
#include "account/upload_file.hpp"
#include "app/app.hpp"
#include "config/app_config.hpp"
#include "base/clock.hpp"
#include "fakes/portal_stand_in.hpp"
#include "fakes/recording_opener.hpp"
#include "fakes/test_app.hpp"
#include "http/http_client.hpp"
#include "integration/account/multipart_parts.hpp"
#include "session/session_secrets.hpp"
#include "session/session_store.hpp"

namespace korvi::account {
namespace {

using nlohmann::json;
using testing::PortalStandIn;
using testing::ScriptedAnswer;
using namespace std::chrono_literals;

// The blanks at both ends must reach the portal as they stand, while the identifier and the
// two-step code are trimmed. The quotes make it a text that JSON has to escape.
constexpr const char* password = " hunter2 \"quoted\" ";
// The tokens differ by region, so a bearer header or a keyring entry shows whose session it
// belongs to. They also have to pass the launcher's check of a token's form, which refuses
// "short".
constexpr const char* en_token = "en_token_0123456789abcdef";
constexpr const char* bs_token = "bs_token_0123456789abcdef";
const std::string login = "/api/launcher/login";

json me(const char* name, int id) { return {{"username", name}, {"playerId", id}, {"roles", json::array({"player"})}}; }

class AccountPortal : public ::testing::Test {
protected:
    AccountPortal() {
        // The map leads the portals' host names to the loopback server, and the extra CA file lets
        // the client accept that server's certificate.
        http::TestSeams seams;
        seams.connect = portal.server().connect_map();
        seams.extra_ca_file = portal.server().ca_file().string();
        http::http_client().set_test_seams(seams);
        base::set_clock(&clock);
        // Counts left by an earlier test in the same process would otherwise throttle the sign-ins
        // of this one.
        for (base::Region r : base::all_regions) failed_logins().clear(r);
        t.start();
    }
    ~AccountPortal() override {
        t.stop();
        base::set_clock(nullptr);
        http::http_client().set_test_seams(std::nullopt);
    }

    // The first value tells success from failure. The second is the command's result on success
    // and the error on failure, so a test checks both.
    std::pair<bool, json> call(const char* command, json args) { return t.call(command, std::move(args)); }

    // Puts a token in place without a login request, so the portal's log stays empty. A failed
    // ASSERT here leaves this helper only, not the test that called it.
    void sign_in_directly(base::Region region, const char* token) {
        ASSERT_TRUE(session::store_session_token(region, token));
    }

    // Replaces the browser opener with one that records the addresses and can be told to refuse.
    struct Pieces : testing::AppPieces {
        using Opener = testing::RecordingOpener;
    };

    // Members are destroyed in reverse order, so the app, declared last, goes while the portal and
    // the clock still exist. It is built with start off because the constructor body must install
    // the seams and the clock first.
    PortalStandIn portal;
    base::FakeClock clock;
    testing::BasicTestApp<Pieces> t{{.workers = 2, .blocking = 4, .start = false}};
};

TEST_F(AccountPortal, TheWholeSignInStory) {
    ::testing::internal::CaptureStderr();
    // Without a region the answer holds for all portals. The log still shows five requests for
    // five attempts, so a refusal by en must not lead to sign-ins at bs or vc.
    portal.answer_json("POST", login, {{"error", "Wrong name or password"}}, 401);

    // Five refused sign-ins, then a refusal that never leaves the launcher.
    for (int i = 0; i < 5; ++i) {
        auto [ok, answer] = call("api_login", {{"region", "en"}, {"identifier", " ana "}, {"password", password}});
        ASSERT_FALSE(ok);
        EXPECT_EQ(answer, json({{"kind", "bad_credentials"}, {"message", "Wrong name or password"}, {"status", 401}}));
    }
    // The five failures happen at 0 s and count for two minutes. At 20.4 s there are 99.6 s left,
    // which the message gives as 99. The later step of 100 s reaches 120.4 s, just past the limit.
    clock.advance(20'400ms);
    auto [throttled_ok, throttled] = call("api_login", {{"region", "en"}, {"identifier", "ana"}, {"password", password}});
    EXPECT_FALSE(throttled_ok);
    // There is no status member, because no portal answered; the refusals above carry the portal's
    // 401.
    EXPECT_EQ(throttled, json({{"kind", "rate_limited"}, {"message", "Too many attempts. Try again in 99 seconds."}}));
    ASSERT_EQ(portal.requests_to(login).size(), 5u);
    EXPECT_EQ(json::parse(portal.requests_to(login)[0].body), json({{"identifier", "ana"}, {"password", password}}));

    // Two minutes after the first failure: a two-step prompt, which records no failure.
    clock.advance(100s);
    portal.clear_log();
    portal.answer_json("POST", login, {{"needs2fa", true}}, 200);
    auto [prompt_ok, prompt] = call("api_login", {{"region", "en"}, {"identifier", "ana"}, {"password", password}});
    EXPECT_FALSE(prompt_ok);
    // The portal said 200 with needs2fa set, yet the error has status 428: both ways of asking for
    // a code look the same to the interface.
    EXPECT_EQ(prompt, json({{"kind", "needs_two_factor"},
                            {"message", "Enter the six-digit code from your authenticator app"},
                            {"status", 428}}));

    // The code: en answers with a session, bs opens through "create", vc refuses quietly.
    portal.answer(base::Region::en, "POST", login,
                  ScriptedAnswer::json(json({{"token", en_token}, {"me", me("ana", 42)}}).dump()));
    // Name and player id differ from those of en, so a record that mixed up the two regions would
    // show.
    portal.answer(base::Region::bs, "POST", login,
                  ScriptedAnswer::json(json({{"token", bs_token}, {"me", me("ana_bs", 7)}}).dump()));
    portal.answer(base::Region::vc, "POST", login, ScriptedAnswer::json(R"({"error":"No account here"})", 404));
    portal.clear_log();
    auto [ok, answer] = call("api_login", {{"region", "en"}, {"identifier", "ana"}, {"password", password}, {"twofa", " 123456 "}});
    ASSERT_TRUE(ok) << answer;
    // The answer describes the region asked for and does not contain the token. The 404 from vc
    // does not turn the sign-in into a failure.
    EXPECT_EQ(answer, json({{"me", me("ana", 42)}, {"persisted", true}}));

    auto sent = portal.requests_to(login);
    ASSERT_EQ(sent.size(), 3u);
    // The chosen region comes first and without "create"; the others follow once it has accepted,
    // with the same credentials and code.
    EXPECT_EQ(PortalStandIn::region_of(sent[0]), base::Region::en);
    EXPECT_EQ(json::parse(sent[0].body), json({{"identifier", "ana"}, {"password", password}, {"twofa", "123456"}}));
    EXPECT_EQ(sent[0].headers.count("authorization"), 0u);
    EXPECT_EQ(PortalStandIn::region_of(sent[1]), base::Region::bs);
    EXPECT_EQ(json::parse(sent[1].body),
              json({{"create", true}, {"identifier", "ana"}, {"password", password}, {"twofa", "123456"}}));
    EXPECT_EQ(PortalStandIn::region_of(sent[2]), base::Region::vc);

    const auto seen = t.events();
    // The event announces a region that was opened in addition. The session of en is reported by
    // the command's own answer, and vc got none, so bs is the single event.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].event, "session:signed-in");
    EXPECT_EQ(seen[0].payload, json({{"region", "bs"}}));
    EXPECT_EQ(t.credentials.peek(config::app_identifier, "session.en"), std::string(en_token));
    EXPECT_EQ(t.credentials.peek(config::app_identifier, "session.bs"), std::string(bs_token));
    EXPECT_FALSE(t.credentials.peek(config::app_identifier, "session.vc"));
    // The five refusals have passed out of the two-minute window by now, and neither the prompt
    // nor the 404 from vc added one.
    EXPECT_EQ(failed_logins().failures(base::Region::en), 0u);

    // A restart finds both sessions through the keyring and the records.
    t.start();
    auto [info_ok, info] = call("session_info", json::object());
    ASSERT_TRUE(info_ok);
    // The list is in the order en, bs, vc.
    EXPECT_EQ(info[0]["signedIn"], true);
    EXPECT_EQ(info[0]["username"], "ana");
    EXPECT_EQ(info[0]["persisted"], true);
    // Exact equality holds because the fake clock has not been advanced since the sign-in.
    EXPECT_EQ(info[0]["issuedAtMs"], clock.unix_ms());
    EXPECT_EQ(info[1]["signedIn"], true);
    EXPECT_EQ(info[2]["signedIn"], false);
    auto record = session::read_session_meta(*t.app, base::Region::bs);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->player_id, 7u);

    // Sign-out revokes the token and forgets it everywhere, without an expiry event.
    portal.answer_empty("POST", "/api/launcher/logout", 204);
    portal.clear_log();
    auto [out_ok, out] = call("api_logout", {{"region", "en"}});
    ASSERT_TRUE(out_ok);
    EXPECT_EQ(out, json({{"revoked", true}}));
    // Counts requests to all paths, so sign-out at en must not touch the session of bs either.
    ASSERT_EQ(portal.requests().size(), 1u);
    EXPECT_EQ(PortalStandIn::bearer_of(portal.requests()[0]), std::string(en_token));
    // The token has to go from the keyring and from memory, and the record with it; a leftover in
    // one of them could bring the session back or show a signed-in account.
    EXPECT_FALSE(t.credentials.peek(config::app_identifier, "session.en"));
    EXPECT_FALSE(session::session_token(base::Region::en));
    EXPECT_FALSE(session::read_session_meta(*t.app, base::Region::en));
    EXPECT_EQ(t.events().size(), 1u);

    // No session: nothing is sent, and it still counts as signed out.
    auto [none_ok, none] = call("api_logout", {{"region", "vc"}});
    EXPECT_TRUE(none_ok);
    EXPECT_EQ(none, json({{"revoked", false}}));
    EXPECT_EQ(portal.requests().size(), 1u);

    // Ends the capture begun at the top, so the log covers refusals, sign-in, restart and
    // sign-out. The password is searched for by its plain middle part, since JSON escaping would
    // change the quotes around the rest.
    const std::string log = ::testing::internal::GetCapturedStderr();
    for (const char* secret : {"hunter2", en_token, bs_token}) EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST_F(AccountPortal, SignInAnswersThatAreNotASession) {
    // One scripted reply of the vc portal and the whole error expected for it, so an extra or
    // missing status is noticed too.
    struct Case {
        const char* name;
        ScriptedAnswer answer;
        json error;
    };
    // The first case shows that needs2fa outweighs a token in the same reply. The 403 puts its
    // text under "message" where other refusals use "error", and both are passed on. The 428 has
    // an empty body, so its text comes from the launcher. The two faulty 200 replies give errors
    // without a status.
    const std::vector<Case> cases = {
        {"2xx with needs2fa and a token", ScriptedAnswer::json(R"({"needs2fa":true,"token":"x_token_0123456789ab"})"),
         {{"kind", "needs_two_factor"}, {"message", "Enter the six-digit code from your authenticator app"}, {"status", 428}}},
        {"2xx without token", ScriptedAnswer::json(R"({"me":{}})"),
         {{"kind", "server"}, {"message", "The server did not return a session"}}},
        {"bad token", ScriptedAnswer::json(R"({"token":"short"})"),
         {{"kind", "invalid"}, {"message", "The server sent an unexpected session token"}}},
        {"403", ScriptedAnswer::json(R"({"message":"Banned"})", 403),
         {{"kind", "forbidden"}, {"message", "Banned"}, {"status", 403}}},
        {"428", ScriptedAnswer::json("", 428),
         {{"kind", "needs_two_factor"}, {"message", "Enter the six-digit code from your authenticator app"}, {"status", 428}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        portal.answer("POST", login, c.answer);
        auto [ok, answer] = call("api_login", {{"region", "vc"}, {"identifier", "ana"}, {"password", "pw"}});
        EXPECT_FALSE(ok);
        EXPECT_EQ(answer, c.error);
    }
    // Five replies are also the number that throttled en in the sign-in story, so counting them
    // would lock the region.
    EXPECT_EQ(failed_logins().failures(base::Region::vc), 0u) << "only a 401 is a failed sign-in";
    EXPECT_FALSE(session::session_token(base::Region::vc));

    // Bad input is refused before anything is sent.
    portal.clear_log();
    // Each row spoils one field of an otherwise acceptable request: an identifier of one
    // character, a password of 0 or 501 characters, and a code with the right length but a letter
    // in it.
    const std::vector<std::pair<json, std::string>> refused = {
        {{{"region", "en"}, {"identifier", "a"}, {"password", "pw"}}, "Enter your e-mail address or username"},
        {{{"region", "en"}, {"identifier", "ana"}, {"password", ""}}, "Enter your password"},
        {{{"region", "en"}, {"identifier", "ana"}, {"password", std::string(501, 'p')}}, "Enter your password"},
        {{{"region", "en"}, {"identifier", "ana"}, {"password", "pw"}, {"twofa", "12345x"}}, "The two-step code is six digits"},
    };
    for (const auto& [args, message] : refused) {
        auto [ok, answer] = call("api_login", args);
        EXPECT_FALSE(ok);
        EXPECT_EQ(answer, json({{"kind", "invalid"}, {"message", message}}));
    }
    EXPECT_TRUE(portal.requests().empty());
}

TEST_F(AccountPortal, OtherRegionsWithASessionAreLeftAlone) {
    sign_in_directly(base::Region::en, en_token);
    portal.answer(base::Region::bs, "POST", login, ScriptedAnswer::json(json({{"token", bs_token}, {"me", me("b", 1)}}).dump()));
    // This reply has no "me", so the session has to be kept without a player id, which the record
    // then shows as 0.
    portal.answer(base::Region::vc, "POST", login, ScriptedAnswer::json(json({{"token", "vc_token_0123456789abcdef"}}).dump()));
    auto [ok, answer] = call("api_login", {{"region", "bs"}, {"identifier", "ana"}, {"password", "pw"}});
    ASSERT_TRUE(ok) << answer;
    // The first request is the sign-in to bs itself and the second opens vc. A third would mean
    // that en was asked although it holds a token.
    auto sent = portal.requests_to(login);
    ASSERT_EQ(sent.size(), 2u) << "en already has a session";
    EXPECT_EQ(PortalStandIn::region_of(sent[1]), base::Region::vc);
    EXPECT_EQ(json::parse(sent[1].body)["create"], true);
    const auto seen = t.events();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].payload, json({{"region", "vc"}}));
    auto record = session::read_session_meta(*t.app, base::Region::vc);
    ASSERT_TRUE(record) << "a session whose answer has no player id is still recorded";
    EXPECT_EQ(record->player_id, 0u);
    EXPECT_EQ(session::session_token(base::Region::en)->view(), en_token);
}

TEST_F(AccountPortal, WebTickets) {
    // An acceptable ticket: https, the portal host of the same region, the ticket path and a value
    // of 40 characters.
    const std::string ticket = "https://" + std::string(config::hosts::portal_en) + "/api/auth/ticket?t=" + std::string(40, 'T');
    const std::string ticket_path = "/api/launcher/web-ticket";

    // No session: the plain page, and nothing asked of the portal.
    auto [plain_ok, plain] = call("open_ucp", {{"region", "en"}, {"page", "banking"}});
    ASSERT_TRUE(plain_ok) << plain;
    EXPECT_EQ(plain, json({{"signedIn", false}}));
    EXPECT_TRUE(portal.requests().empty());

    sign_in_directly(base::Region::en, en_token);
    portal.answer_json("POST", ticket_path, {{"url", ticket}});
    auto [ok, answer] = call("open_ucp", {{"region", "en"}, {"page", "discord_link"}});
    ASSERT_TRUE(ok) << answer;
    EXPECT_EQ(answer, json({{"signedIn", true}}));
    auto asked = portal.requests_to(ticket_path);
    ASSERT_EQ(asked.size(), 1u);
    // The portal is given the path to go to after the ticket is redeemed, not a full address.
    EXPECT_EQ(json::parse(asked[0].body), json({{"next", "/api/auth/discord/start?intent=link&join=1"}}));
    EXPECT_EQ(PortalStandIn::bearer_of(asked[0]), std::string(en_token));

    // Tickets that fail the check, and a refused ticket request, open the plain page instead.
    const std::string base = "https://" + std::string(config::hosts::portal_en);
    // Each address breaks one rule: user information before the right host, the host of another
    // region, and a value of 31 characters. The call still succeeds, with signedIn false, because
    // a page was opened.
    for (const std::string& bad : {"https://:pw@" + std::string(config::hosts::portal_en) + "/api/auth/ticket?t=" + std::string(40, 'T'),
                                   "https://" + std::string(config::hosts::portal_vc) + "/api/auth/ticket?t=" + std::string(40, 'T'),
                                   base + "/api/auth/ticket?t=" + std::string(31, 'T')}) {
        portal.answer_json("POST", ticket_path, {{"url", bad}});
        auto [bad_ok, bad_answer] = call("open_ucp", {{"region", "en"}, {"page", "discord_link"}});
        EXPECT_TRUE(bad_ok);
        EXPECT_EQ(bad_answer, json({{"signedIn", false}})) << bad;
    }
    portal.reject_token("POST", ticket_path);
    auto [dead_ok, dead] = call("open_ucp", {{"region", "en"}, {"page", "profile"}});
    EXPECT_TRUE(dead_ok);
    EXPECT_EQ(dead, json({{"signedIn", false}}));
    EXPECT_TRUE(session::session_token(base::Region::en)) << "a 401 here does not end the session";

    // Six successful calls, six addresses in order: banking without a session, the good ticket,
    // three times the plain page of discord_link after a bad ticket, and profile after the 401.
    EXPECT_EQ(t.opener.opened(), (std::vector<std::string>{base + "/banking", ticket, base + "/settings", base + "/settings",
                                                           base + "/settings", base + "/settings/profile"}));

    // When the browser does not open there is nothing left to fall back on, so here the command
    // itself fails.
    t.opener.refuse = true;
    auto [refused_ok, refused] = call("open_ucp", {{"region", "en"}, {"page", "home"}});
    EXPECT_FALSE(refused_ok);
    EXPECT_EQ(refused, json({{"kind", "local"}, {"message", "Could not open your browser"}}));

    // Page names are matched with their case, so "Banking" is unknown although "banking" worked
    // above. The opener still refuses, so a string instead of the error object shows that it was
    // not reached.
    auto [page_ok, page] = call("open_ucp", {{"region", "en"}, {"page", "Banking"}});
    EXPECT_FALSE(page_ok);
    EXPECT_TRUE(page.is_string()) << "an unknown page is the channel's plain refusal";
}

TEST_F(AccountPortal, UploadsArriveAsAFormPartByPart) {
    // The lengths are given because the data holds a zero byte, which would end a plain literal.
    // The line break followed by two dashes looks like the start of a delimiter, so both sides
    // must go by the whole boundary.
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string("\0\r\n--binary\r\n", 13);
    const std::string log_text = "line one\nline two\n";
    portal.answer_json("POST", "/api/support/31/attach", {{"ok", true}, {"files", 2}, {"upload_secret", "x"}});

    // A file may come as an object with name and data or as a pair in that order; both forms are
    // used in one upload.
    json files = json::array({{{"name", R"(C:\shots\bug report (1).final.PNG)"}, {"data", encode_base64(jpeg)}},
                              json::array({"../logs/CitizenFX.log", encode_base64(log_text)})});
    // The id becomes part of the path. The control character is dropped from the message, and
    // channel and replyTo do not arrive, as this target yields three parts. The blank after \x07
    // matters: without it the "a" would be read as a further hex digit.
    json args = {{"region", "en"}, {"target", "support_attach"}, {"id", 31}, {"files", files},
                 {"message", "See the\x07 attached"}, {"channel", "ignored"}, {"replyTo", 5}};

    auto [no_session_ok, no_session] = call("api_upload", args);
    EXPECT_FALSE(no_session_ok);
    EXPECT_EQ(no_session, json({{"kind", "session_expired"}, {"message", "Not signed in"}}));
    EXPECT_TRUE(portal.requests().empty());

    sign_in_directly(base::Region::en, en_token);
    auto [ok, answer] = call("api_upload", args);
    ASSERT_TRUE(ok) << answer;
    EXPECT_EQ(answer, json({{"ok", true}, {"files", 2}})) << "sensitive members are removed";

    auto sent = portal.requests_to("/api/support/31/attach");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(PortalStandIn::bearer_of(sent[0]), std::string(en_token));
    EXPECT_EQ(sent[0].headers["accept"], "application/json");
    auto parts = testing::parse_multipart(sent[0].headers["content-type"], sent[0].body);
    ASSERT_TRUE(parts) << sent[0].headers["content-type"];
    ASSERT_EQ(parts->size(), 3u);
    EXPECT_EQ((*parts)[0].name, "message");
    EXPECT_EQ((*parts)[0].data, "See the attached");
    // Without a file name the part is an ordinary form field, not an upload.
    EXPECT_FALSE((*parts)[0].file_name);
    EXPECT_EQ((*parts)[1].name, "files");
    // The folder, the brackets and the inner dot are gone, and the extension follows the bytes:
    // they begin with FF D8 FF, so .PNG becomes .jpg. The log file likewise loses its "../logs/"
    // and becomes .txt.
    EXPECT_EQ((*parts)[1].file_name, "bug report 1final.jpg");
    EXPECT_EQ((*parts)[1].content_type, "image/jpeg");
    EXPECT_EQ((*parts)[1].data, jpeg);
    EXPECT_EQ((*parts)[2].file_name, "CitizenFX.txt");
    EXPECT_EQ((*parts)[2].content_type, "text/plain");
    EXPECT_EQ((*parts)[2].data, log_text);

    // A refused file sends nothing.
    portal.clear_log();
    // The session is still there, so an empty log proves that the file was the reason for the
    // refusal.
    args["files"] = json::array({{{"name", "tool.exe"}, {"data", encode_base64(std::string("MZ\x90\0", 4))}}});
    auto [bad_ok, bad] = call("api_upload", args);
    EXPECT_FALSE(bad_ok);
    EXPECT_EQ(bad, json({{"kind", "invalid"}, {"message", "Only PNG, JPG, WebP or GIF images and plain text files"}}));
    EXPECT_TRUE(portal.requests().empty());

    // A rejected token ends the session before the error comes back.
    portal.reject_token("POST", "/api/profiles/me/edit/image");
    auto [expired_ok, expired] = call("api_upload", {{"region", "en"}, {"target", "profile_image"}, {"kind", "avatar"},
                                                     {"files", json::array({json::array({"me.jpg", encode_base64(jpeg)})})}});
    EXPECT_FALSE(expired_ok);
    // Same kind as the call without a session, but with the portal's text and status 401, since
    // this time a request was made.
    EXPECT_EQ(expired, json({{"kind", "session_expired"}, {"message", PortalStandIn::rejected_token_text}, {"status", 401}}));
    EXPECT_FALSE(session::session_token(base::Region::en));
    const auto seen = t.events();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().event, "session:expired");
}

TEST_F(AccountPortal, ImagesComeBackAsDataUrlsOfTheirRealType) {
    // JPEG bytes under a .png path and an image/png header: the data URL must take its type from
    // the bytes.
    const std::string jpeg = std::string("\xFF\xD8\xFF\xDB", 4) + "pixels";
    ScriptedAnswer image;
    image.headers.emplace_back("Content-Type", "image/png");
    image.body = jpeg;
    portal.answer(base::Region::en, "GET", "/api/bugs/9/attachments/shot.png", image);
    ScriptedAnswer text;
    // Markup under a .png name passes the path check and is fetched, then fails on its content.
    text.body = "<svg>not really</svg>";
    portal.answer(base::Region::en, "GET", "/api/bugs/9/attachments/fake.png", text);

    auto [no_ok, no] = call("api_image", {{"path", "/api/bugs/9/attachments/shot.png"}});
    EXPECT_EQ(no, json({{"kind", "session_expired"}, {"message", "Not signed in"}}));

    sign_in_directly(base::Region::en, en_token);
    auto [ok, answer] = call("api_image", {{"path", "/api/bugs/9/attachments/shot.png"}});
    ASSERT_TRUE(ok) << answer;
    EXPECT_EQ(answer, "data:image/jpeg;base64," + encode_base64(jpeg));

    auto [text_ok, text_answer] = call("api_image", {{"path", "/api/bugs/9/attachments/fake.png"}});
    EXPECT_EQ(text_answer, json({{"kind", "server"}, {"message", "That file is not an image"}}));
    auto [svg_ok, svg] = call("api_image", {{"path", "/api/bugs/9/attachments/shot.svg"}});
    EXPECT_EQ(svg, json({{"kind", "invalid"}, {"message", "That image is not available in the launcher"}}));
    // The two are shot.png and fake.png after sign-in; the attempt without a session sent nothing
    // either.
    EXPECT_EQ(portal.requests().size(), 2u) << "the refused path was never fetched";
}

}  // namespace
}  // namespace korvi::account
