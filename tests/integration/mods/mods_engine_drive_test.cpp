// The mods engine from the outside: korvi-drive, trusting the test's catalogue key and pointed at the
// file-host stand-in, installs a server's required packs into a fixture FiveM tree (judged by
// sha256sum), refuses a hostile pack with its sentence, refuses a second run at once, and repairs.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/file_host_stand_in.hpp"
#include "fakes/minisign_keys.hpp"
#include "fakes/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using korvi::testing::FileHostStandIn;
using korvi::testing::catalog_mod_with;
using namespace std::chrono_literals;

// Sends the engine's ensure, set, update and repair commands to a korvi-drive process and checks
// the packs that end up in a FiveM tree in a temporary folder. A test publishes a signed catalogue
// with its packs, may script a slow, wrong or missing download for one hash, and then sends
// requests. Runs of one test share a data folder, so settings and choices carry over. Pack content
// is computed here and repeatable: byte i is seed + i * 13 + i / 512, cut to eight bits, so seed
// 'a' (97) begins with 97 and 110.
std::string pack_bytes(std::size_t n, char seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 13 + (i >> 9));
    return s;
}

/// What sha256sum says of `file`.
std::string sha256sum(const fs::path& file) {
    const std::string cmd = "sha256sum '" + file.string() + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return {};
    char buf[128] = {};
    // sha256sum prints the 64 hex digits first and the file name after them, so 64 bytes are
    // exactly the hash. For a missing file nothing reaches the pipe, n is 0 and the empty result
    // fails the comparison.
    const std::size_t n = std::fread(buf, 1, 64, p);
    ::pclose(p);
    return std::string(buf, n);
}

class ModsEngineDrive : public ::testing::Test {
protected:
    void SetUp() override {
        korvi::testing::write_file(work_ / "catalog.pub", key_.public_key_text() + "\n");
        fivem_ = home_ / "FiveM";
        fs::create_directories(fivem_ / "FiveM.app");
        korvi::testing::write_file(fivem_ / "FiveM.exe", "MZ");
        // Only named here, not created, so the first installation has to make the folder itself.
        mods_ = fivem_ / "FiveM.app" / "mods";
    }

    /// Runs korvi-drive with `requests` (one JSON object each, ids from 1) and answers its output lines.
    std::vector<json> run(const std::vector<json>& requests, double scale = 1.0) {
        std::string input;
        for (std::size_t i = 0; i < requests.size(); ++i) {
            json r = requests[i];
            // Ids follow the position in the list, so answer(out, 2) is the reply to the second
            // request. An id already in the request is overwritten.
            r["id"] = i + 1;
            r["window"] = "main";
            if (!r.contains("args")) r["args"] = json::object();
            input += r.dump() + "\n";
        }
        korvi::testing::write_file(work_ / "in.jsonl", input);
        // The time scale reaches only the child process. The host runs in the test's own process,
        // so its scripted delays keep their real length.
        std::string cmd = "XDG_DATA_HOME='" + home_.string() + "' '" + std::string(KORVI_BIN_DIR) +
                          "/korvi-drive' --data-dir '" + (work_ / "data").string() + "' --ca '" +
                          host_.server().ca_file().string() + "' --catalog-pubkey '" +
                          (work_ / "catalog.pub").string() + "' --time-scale " + std::to_string(scale);
        for (const auto& [from, to] : host_.server().connect_map()) cmd += " --connect '" + from + "=" + to + "'";
        cmd += " < '" + (work_ / "in.jsonl").string() + "' > '" + (work_ / "out.jsonl").string() + "' 2>/dev/null";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::vector<json> out;
        std::istringstream text(korvi::testing::read_file(work_ / "out.jsonl"));
        for (std::string line; std::getline(text, line);) out.push_back(json::parse(line));
        return out;
    }

    // Gives a JSON null when no line has the id. contains() is false on null, so a missing answer
    // fails the assertion instead of crashing the test.
    static json answer(const std::vector<json>& lines, int id) {
        for (const auto& l : lines)
            if (l.contains("id") && l["id"] == id) return l;
        return nullptr;
    }
    static std::size_t events(const std::vector<json>& lines, std::string_view name) {
        std::size_t n = 0;
        // contains() has to come first, because operator[] on a const object needs the key to
        // exist. The result is a bool that adds 0 or 1.
        for (const auto& l : lines) n += l.contains("event") && l["event"] == name;
        return n;
    }

    void publish(const ordered_json& mods, const std::vector<std::string>& packs) {
        // The serial grows with each call, starting at 1, so a later catalogue is not refused as
        // older than one already seen.
        const std::string text = korvi::testing::catalog_text(++serial_, mods);
        host_.publish(text, key_.sign(text));
        // Packs left out of the list are in the catalogue but not on the host, which lets a test
        // script their download itself.
        for (const auto& p : packs) host_.put_object(p);
    }

    std::set<std::string> folder() const {
        std::set<std::string> names;
        std::error_code ec;
        // With the error code a missing folder gives an empty set rather than an exception. Every
        // entry is listed whatever its name, so a leftover temporary file would show up in the
        // comparison.
        for (const auto& e : fs::directory_iterator(mods_, ec)) names.insert(e.path().filename().string());
        return names;
    }

    FileHostStandIn host_;
    korvi::testing::MinisignKey key_;
    korvi::testing::TmpDir work_;
    fs::path home_ = work_ / "home";
    fs::path fivem_;
    fs::path mods_;
    std::uint64_t serial_ = 0;
};

TEST_F(ModsEngineDrive, EnsureInstallsTheVoicePacksAndHostilePacksAreRefused) {
    const std::string v1 = pack_bytes(700'000, 'v'), v2 = pack_bytes(3000, 'w'), en = pack_bytes(2000, 'e');
    auto voice = catalog_mod_with("voice", {v1, v2});
    // The request below names region vc and must bring in voice, required on vo, while english,
    // required on en and bs, stays out.
    voice["required_on"] = {"vo"};
    auto english = catalog_mod_with("english", {en});
    english["required_on"] = {"en", "bs"};
    const std::string hostile = pack_bytes(4000, 'h');
    auto extra = catalog_mod_with("extra", {hostile});
    // The bytes of extra are not put on the host, so the two bad answers below can be scripted
    // under the hash the catalogue names.
    publish(ordered_json::array({english, voice, extra}), {v1, v2, en});

    auto out = run({{{"cmd", "mods_ensure"}, {"args", {{"region", "vc"}}}}});
    ASSERT_TRUE(answer(out, 1).contains("ok")) << answer(out, 1).dump();
    EXPECT_EQ(folder(), (std::set<std::string>{"korvi-voice-voice-1.rpf", "korvi-voice-voice-2.rpf"}));
    EXPECT_EQ(sha256sum(mods_ / "korvi-voice-voice-1.rpf"), korvi::testing::sha256_hex(v1));
    EXPECT_EQ(sha256sum(mods_ / "korvi-voice-voice-2.rpf"), korvi::testing::sha256_hex(v2));
    EXPECT_EQ(events(out, "mods:changed"), 1u);
    // Only a lower bound, as the test does not fix how many progress events a download raises.
    EXPECT_GE(events(out, "mods:progress"), 1u);

    // A pack one byte longer than published: refused, and no temporary file stays.
    host_.answer_object(korvi::testing::sha256_hex(hostile), FileHostStandIn::object_answer(hostile + "!"));
    // The answer is an error, yet the choice of extra is kept: the mods_update further down has no
    // arguments and still tries to download it.
    out = run({{{"cmd", "mods_set"}, {"args", {{"id", "extra"}, {"enabled", true}}}}});
    EXPECT_EQ(answer(out, 1)["err"], json({{"kind", "server"}, {"message", "Mod extra is not the file Korvi published"}}));
    EXPECT_EQ(folder(), (std::set<std::string>{"korvi-voice-voice-1.rpf", "korvi-voice-voice-2.rpf"}));

    // A stall in mid-body at a time scale of 10: the engine's 60 s wait (6 s here) ends first, the file goes.
    host_.answer_object(korvi::testing::sha256_hex(hostile),
                        FileHostStandIn::object_answer(hostile, {{1000, 0ms}, {3000, 8000ms}}));
    // The host sends 1000 bytes at once and holds back the other 3000 for 8 s, longer than the
    // scaled wait of 6 s. At a scale of 1 the same download would get through.
    out = run({{{"cmd", "mods_update"}}}, 10.0);
    EXPECT_EQ(answer(out, 1)["err"], json({{"kind", "offline"}, {"message", "The download stopped. Try again."}}));
    EXPECT_EQ(folder(), (std::set<std::string>{"korvi-voice-voice-1.rpf", "korvi-voice-voice-2.rpf"}));
}

TEST_F(ModsEngineDrive, SecondRunIsRefusedAtOnceAndRepairFetchesDamagedPacksAgain) {
    const std::string a = pack_bytes(200'000, 'a'), b = pack_bytes(50'000, 'b');
    publish(ordered_json::array({catalog_mod_with("alpha", {a}), catalog_mod_with("beta", {b})}), {b});
    host_.answer_object(korvi::testing::sha256_hex(a), FileHostStandIn::object_answer(a, {{1000, 0ms}, {1000, 1500ms}}));

    // FiveM named in the settings rather than found in its usual place.
    const fs::path elsewhere = work_ / "games" / "FiveM";
    fs::create_directories(elsewhere / "FiveM.app");
    korvi::testing::write_file(elsewhere / "FiveM.exe", "MZ");
    // Without its executable the usual folder no longer counts as FiveM, so packs in the other
    // tree can only come from the path in the settings.
    fs::remove(fivem_ / "FiveM.exe");
    mods_ = elsewhere / "FiveM.app" / "mods";
    auto prefs = run({{{"cmd", "get_prefs"}}});
    // set_prefs is given the whole object, so the current settings are read first and just one
    // field is changed.
    json p = answer(prefs, 1)["ok"];
    p["fivemPath"] = (elsewhere / "FiveM.exe").string();

    // The choice is saved although its pack cannot be had yet.
    host_.answer_object(korvi::testing::sha256_hex(a), korvi::testing::ScriptedAnswer{404, {}, ""});
    auto out = run({{{"cmd", "set_prefs"}, {"args", {{"prefs", p}}}},
                    {{"cmd", "mods_set"}, {"args", {{"id", "alpha"}, {"enabled", true}}}}});
    ASSERT_TRUE(answer(out, 1).contains("ok")) << answer(out, 1).dump();
    EXPECT_EQ(answer(out, 2)["err"]["message"], "Mod alpha is not available to download right now");

    // Two runs at once: one works (slowly), the other is refused while it works.
    host_.answer_object(korvi::testing::sha256_hex(a), FileHostStandIn::object_answer(a, {{1000, 0ms}, {1000, 1500ms}}));
    // Neither request names a mod: alpha is downloaded because the failed mods_set above saved the
    // choice. The pause of 1.5 s keeps the first run busy while the second one arrives.
    out = run({{{"cmd", "mods_update"}}, {{"cmd", "mods_update"}}});
    const json busy = {{"kind", "local"}, {"message", "Mods are already being updated"}};
    // Either request may get to work first, so the roles are taken from the answers: with ok on id
    // 1 the worker is 1 and the refused one 2, otherwise the reverse.
    const bool first_worked = answer(out, 1).contains("ok");
    const int worker = first_worked ? 1 : 2, refused = first_worked ? 2 : 1;
    ASSERT_TRUE(answer(out, worker).contains("ok")) << answer(out, worker).dump();
    EXPECT_EQ(answer(out, refused)["err"], busy);
    // Lines stand in the order they were written, so a smaller index means an earlier answer.
    std::size_t refused_at = 0, installed_at = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i].contains("id") && out[i]["id"] == refused) refused_at = i;
        if (out[i].contains("id") && out[i]["id"] == worker) installed_at = i;
    }
    EXPECT_LT(refused_at, installed_at) << "the refusal came back while the run still worked";
    EXPECT_EQ(events(out, "mods:changed"), 1u);

    ASSERT_TRUE(answer(run({{{"cmd", "mods_set"}, {"args", {{"id", "beta"}, {"enabled", true}}}}}), 1).contains("ok"));
    // Damage that shows in the size: 100,000 of the 200,000 bytes are left.
    korvi::testing::write_file(mods_ / "korvi-alpha-alpha-1.rpf", a.substr(0, 100'000));
    std::string damaged = b;
    // Damage that the size does not show: all 50,000 bytes are there, but the lowest bit of the
    // last one is flipped, so the file must be read to its end to notice.
    damaged[49'999] ^= 1;
    korvi::testing::write_file(mods_ / "korvi-beta-beta-1.rpf", damaged);
    host_.answer_object(korvi::testing::sha256_hex(a), FileHostStandIn::object_answer(a));
    // Emptied here so that the count below covers the repair alone and not the earlier downloads.
    host_.clear_log();
    out = run({{{"cmd", "mods_repair"}}});
    ASSERT_TRUE(answer(out, 1).contains("ok")) << answer(out, 1).dump();
    EXPECT_EQ(sha256sum(mods_ / "korvi-alpha-alpha-1.rpf"), korvi::testing::sha256_hex(a));
    EXPECT_EQ(sha256sum(mods_ / "korvi-beta-beta-1.rpf"), korvi::testing::sha256_hex(b));
    std::size_t packs = 0;
    // The path prefix leaves out the requests for the catalogue and its signature.
    for (const auto& r : host_.requests()) packs += r.path.starts_with("/mods/objects/");
    // One download for each damaged pack, with none repeated.
    EXPECT_EQ(packs, 2u);
}

}  // namespace
