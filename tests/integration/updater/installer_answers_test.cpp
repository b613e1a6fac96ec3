// The installer download against hostile answers: a redirect is not followed and a body cut short is
// not accepted, even when the signature covers the whole installer.

#include <gtest/gtest.h>

#include <future>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "fakes/https_server.hpp"
#include "fakes/minisign_keys.hpp"
#include "fakes/test_app.hpp"
#include "http/http_client.hpp"
#include "updater/update_facility.hpp"

namespace korvi::updater {
namespace {

using testing::ScriptedAnswer;
using namespace std::chrono_literals;

// Must match the path in the release document's url, since the routes below are set up by path.
constexpr const char* installer_path = "/client/korvi-0.22.0.bin";

// Builds an updater whose release is correctly signed, leaving each test to vary only how the
// server answers. The updater is declared after the app and is therefore destroyed before it.
class InstallerAnswers : public ::testing::Test {
protected:
    InstallerAnswers() {
        http::TestSeams seams;
        seams.connect = server.connect_map();
        seams.extra_ca_file = server.ca_file().string();
        http::http_client().set_test_seams(seams);
        // The installer is 50,020 bytes: 19 before the filler, 50,000 letters and a final newline.
        installer = "#!/bin/sh\nexit 0\n# " + std::string(50000, 'k') + "\n";
        UpdaterSettings settings;
        settings.endpoints = {"https://updates.korvi.drovanel.net/client/update.json"};
        settings.pubkey = key.public_key_text();
        // build returns something only on failure; on success it fills updater through the last
        // argument.
        EXPECT_FALSE(Updater::build(*t.app, settings, "0123456789abcdef0123456789abcdef", 10s, [] {}, updater));
        // The signature covers exactly the bytes in installer, so a refused download cannot be
        // blamed on a bad signature.
        auto document = read_release_document(
            R"({"version":"0.22.0","notes":null,"pub_date":null,"url":"https://updates.korvi.drovanel.net/client/korvi-0.22.0.bin","signature":")" +
            key.sign(installer) + R"("})");
        EXPECT_TRUE(document);
        // Fatal assertions cannot be used in a constructor, so a failed parse is only recorded
        // above and this check keeps the empty result from being dereferenced.
        if (document) release = *document;
    }
    ~InstallerAnswers() override {
        http::http_client().set_test_seams(std::nullopt);
        t.stop();
    }
    // Turns the download coroutine into a blocking call on the app's executor; the progress
    // callback ignores what it is told.
    DownloadOutcome download() {
        auto f = boost::asio::co_spawn(t.runtime.executor(), updater->download(release, [](std::size_t, auto) {}),
                                       boost::asio::use_future);
        EXPECT_EQ(f.wait_for(30s), std::future_status::ready);
        return f.get();
    }

    testing::HttpsServer server;
    testing::TestApp t;
    testing::MinisignKey key;
    std::string installer;
    std::unique_ptr<Updater> updater;
    Release release;
};

// The control case: with an ordinary answer the same url, key and signature give the installer
// back byte for byte, so the refusals in the other tests come from the altered answers.
TEST_F(InstallerAnswers, AWholeInstallerVerifies) {
    ScriptedAnswer whole;
    whole.body = installer;
    server.route("GET", installer_path, whole);
    auto got = download();
    ASSERT_FALSE(got.failure) << got.failure->text;
    ASSERT_TRUE(got.bytes);
    EXPECT_EQ(*got.bytes, installer);
}

TEST_F(InstallerAnswers, ARedirectIsNotFollowed) {
    for (unsigned status : {301u, 302u, 307u, 308u}) {
        SCOPED_TRACE(status);
        // The server and its log are shared by all four statuses; clearing it makes the final
        // check speak for this status alone.
        server.clear_log();
        ScriptedAnswer moved;
        moved.status = status;
        moved.headers.emplace_back("Location", "https://updates.drovanel.net/client/elsewhere.bin");
        server.route("GET", installer_path, moved);
        // The redirect's target holds the genuine installer, so its content would give no reason
        // for refusal. The download has to fail at the redirect, and the log must show that the
        // second path was never requested.
        ScriptedAnswer elsewhere;
        elsewhere.body = installer;
        server.route("GET", "/client/elsewhere.bin", elsewhere);
        auto got = download();
        EXPECT_FALSE(got.bytes);
        ASSERT_TRUE(got.failure);
        EXPECT_EQ(got.failure->text, "Download request failed with status: " + std::to_string(status));
        EXPECT_TRUE(server.requests_to("/client/elsewhere.bin").empty());
    }
}

TEST_F(InstallerAnswers, ABodyCutShortIsRefused) {
    ScriptedAnswer cut;
    cut.body = installer.substr(0, installer.size() / 2);
    // The server announces 50,020 bytes but sends 25,010, so the shortfall shows against the
    // announced length.
    cut.announced_length = installer.size();
    server.route("GET", installer_path, cut);
    auto got = download();
    EXPECT_FALSE(got.bytes);
    ASSERT_TRUE(got.failure);
    EXPECT_FALSE(got.failure->final()) << "a cut transfer may be retried";
}

}  // namespace
}  // namespace korvi::updater
