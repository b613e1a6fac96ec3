// The mods commands from the outside: korvi-drive, trusting the test's catalogue key
// (--catalog-pubkey) and pointed at the file-host stand-in, lists a signed catalogue, refuses a changed
// one, falls back to its cached pair, never lets serial_seen drop, and removes only recorded packs.

#include <gtest/gtest.h>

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

// Runs the korvi-drive binary as a separate process, once for each command, and judges it by its
// JSON output, the files it leaves and the requests the host saw. run() writes one request to a
// file, starts the binary through the shell and parses the lines that come back; answer() picks
// the reply out from among the events. No process outlives its command, so a fallback to an
// earlier catalogue can only come from a data folder that is passed again. publish() must come
// before the run that should see its catalogue.
class ModsDrive : public ::testing::Test {
protected:
    void SetUp() override {
        korvi::testing::write_file(work_ / "catalog.pub", key_.public_key_text() + "\n");
        fs::create_directories(home_);
    }

    /// Runs korvi-drive once with one command and returns its output lines.
    std::vector<json> run(const fs::path& data, const std::string& command) {
        const json request = {{"id", 1}, {"window", "main"}, {"cmd", command}, {"args", json::object()}};
        korvi::testing::write_file(work_ / "in.jsonl", request.dump() + "\n");
        // The variable is set for this child alone, so the test's own environment stays untouched.
        // Single quotes keep spaces and dollar signs in the paths from the shell.
        std::string cmd = "XDG_DATA_HOME='" + home_.string() + "' '" + std::string(KORVI_BIN_DIR) +
                          "/korvi-drive' --data-dir '" + data.string() + "' --ca '" +
                          host_.server().ca_file().string() + "' --catalog-pubkey '" + (work_ / "catalog.pub").string() + "'";
        for (const auto& [from, to] : host_.server().connect_map()) cmd += " --connect '" + from + "=" + to + "'";
        cmd += " < '" + (work_ / "in.jsonl").string() + "' > '" + (work_ / "out.jsonl").string() + "' 2>/dev/null";
        // std::system waits for the child, so the output file is complete when it is read below.
        // EXPECT is used because ASSERT only works in functions that return void.
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::vector<json> out;
        std::istringstream text(korvi::testing::read_file(work_ / "out.jsonl"));
        for (std::string line; std::getline(text, line);) out.push_back(json::parse(line));
        return out;
    }

    // Returns a pointer into lines, valid only as long as that vector is unchanged, or null when
    // no line has an id. One request is sent per run, so the first id found belongs to it.
    static const json* answer(const std::vector<json>& lines) {
        for (const auto& l : lines)
            if (l.contains("id")) return &l;
        return nullptr;
    }

    std::string publish(std::uint64_t serial, bool tamper = false) {
        const std::string text = korvi::testing::catalog_text(
            serial, ordered_json::array({korvi::testing::catalog_mod("alpha"), korvi::testing::catalog_mod("beta")}));
        std::string served = text;
        // Only the served copy is changed. The signature is made over the untouched text, so one
        // letter is enough to break the match.
        if (tamper) served[served.find("alpha")] = 'A';
        host_.publish(served, key_.sign(text));
        return text;
    }

    std::uint64_t serial_seen(const fs::path& data) {
        return json::parse(korvi::testing::read_file(data / "korvi-mods.json"))["serial_seen"].get<std::uint64_t>();
    }

    FileHostStandIn host_;
    korvi::testing::MinisignKey key_;
    korvi::testing::TmpDir work_;
    // Built from work_, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    fs::path home_ = work_ / "home";
};

TEST_F(ModsDrive, SignedCatalogueListsAndBadOnesFallBackToTheCache) {
    // Three of the four runs share this folder, so the ledger and cached pair of serial 5 carry
    // over from the first to the later ones.
    const auto data = work_ / "data";
    publish(5);
    auto out = run(data, "mods_list");
    // Points into out and must not be used after out is assigned again below.
    const json* listed = answer(out);
    ASSERT_TRUE(listed && listed->contains("ok")) << (listed ? listed->dump() : "no answer");
    EXPECT_EQ((*listed)["ok"]["serial"], 5);
    EXPECT_EQ((*listed)["ok"]["mods"][1]["id"], "beta");
    EXPECT_EQ(serial_seen(data), 5u);
    auto log = host_.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].path, FileHostStandIn::signature_path) << "the signature is asked for first";
    EXPECT_EQ(log[1].path, FileHostStandIn::catalog_path);

    // One changed byte: refused outright on a fresh installation...
    publish(6, true);
    out = run(work_ / "fresh", "mods_list");
    ASSERT_TRUE(answer(out));
    // Serial 6 is the highest published so far, so age cannot be the reason for the refusal.
    EXPECT_EQ((*answer(out))["err"], json({{"kind", "server"}, {"message", "The mods catalogue is not signed by Korvi"}}));
    EXPECT_FALSE(fs::exists(work_ / "fresh" / "korvi-mods-catalog.json"));

    // ...and answered from the cached pair where one exists.
    out = run(data, "mods_list");
    ASSERT_TRUE(answer(out) && answer(out)->contains("ok")) << answer(out)->dump();
    EXPECT_EQ((*answer(out))["ok"]["serial"], 5);

    // A signed but older catalogue: the cached one answers and serial_seen does not drop.
    publish(3);
    out = run(data, "mods_list");
    ASSERT_TRUE(answer(out) && answer(out)->contains("ok")) << answer(out)->dump();
    EXPECT_EQ((*answer(out))["ok"]["serial"], 5);
    EXPECT_EQ(serial_seen(data), 5u);
}

TEST_F(ModsDrive, RemoveAllDeletesOnlyGuardedRecordedPacks) {
    const auto data = work_ / "data";
    fs::create_directories(data);
    const auto mods = home_ / "FiveM" / "FiveM.app" / "mods";
    fs::create_directories(mods);
    korvi::testing::write_file(home_ / "FiveM" / "FiveM.exe", "MZ");
    for (const char* f : {"korvi-alpha-alpha-pack.rpf", "korvi-unrecorded.rpf", "other.rpf", "korvi-notes.txt"})
        korvi::testing::write_file(mods / f, "bytes");
    korvi::testing::write_file(home_ / "FiveM" / "korvi-outside.rpf", "bytes");
    // Written by hand to bring in names the removal has to reject. One entry starts with korvi-
    // but contains a separator; the other has the prefix and no separator but does not end in
    // .rpf. The alpha pack is the only recorded name that may be deleted.
    const json ledger = {
        {"serial_seen", 4},
        {"enabled", {"alpha"}},
        {"kept", json::array()},
        {"installed",
         {{"alpha", {{"version", "1.0.0"}, {"files", {{{"name", "korvi-alpha-alpha-pack.rpf"}, {"sha256", std::string(64, 'a')}, {"size", 5}}}}}},
          {"evil", {{"version", "1.0.0"}, {"files", {{{"name", "korvi-../korvi-outside.rpf"}, {"sha256", ""}, {"size", 5}},
                                                    {{"name", "korvi-notes.txt"}, {"sha256", ""}, {"size", 5}}}}}}}},
    };
    korvi::testing::write_file(data / "korvi-mods.json", ledger.dump());
    publish(6);

    auto out = run(data, "mods_remove_all");
    ASSERT_TRUE(answer(out) && answer(out)->contains("ok")) << answer(out)->dump();
    EXPECT_EQ((*answer(out))["ok"]["fivemFound"], true);
    bool changed = false;
    // The event may stand anywhere among the output lines, before or after the answer, so all of
    // them are searched.
    for (const auto& l : out) changed = changed || (l.contains("event") && l["event"] == "mods:changed");
    EXPECT_TRUE(changed);

    EXPECT_FALSE(fs::exists(mods / "korvi-alpha-alpha-pack.rpf"));
    // The first two are in the mods folder but not recorded, the next two belong to the evil
    // entry, and the last is FiveM itself.
    for (const auto& kept : {mods / "korvi-unrecorded.rpf", mods / "other.rpf", mods / "korvi-notes.txt",
                             home_ / "FiveM" / "korvi-outside.rpf", home_ / "FiveM" / "FiveM.exe"})
        EXPECT_TRUE(fs::exists(kept)) << kept;
    const json after = json::parse(korvi::testing::read_file(data / "korvi-mods.json"));
    // The serial rises from 4 to 6 through the refresh that is part of the command. The rejected
    // names leave the record too, although their files stay on disk.
    EXPECT_EQ(after, json({{"serial_seen", 6}, {"enabled", json::array()}, {"kept", json::array()}, {"installed", json::object()}}));
}

}  // namespace
