// The mods ledger: its strict reader as a table of file texts, its bytes against Python's
// json.dumps(d, indent=2, ensure_ascii=False), and its saves (a damaged file kept, failures that leave
// the old file as it was).

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "fakes/test_app.hpp"
#include "mods/mods_ledger.hpp"

namespace {

namespace fs = std::filesystem;
using korvi::mods::Installed;
using korvi::mods::InstalledFile;
using korvi::mods::ModsLedger;
using korvi::mods::parse_mods_ledger;
using korvi::mods::serialize_mods_ledger;

const std::string sha(64, 'a');

ModsLedger sample_ledger() {
    ModsLedger l;
    // The largest 64-bit value, 2^64 - 1. It would come back wrong if the number ever passed
    // through a signed or floating-point type.
    l.serial_seen = 18446744073709551615ull;
    // Given out of order, with a capital and a non-ASCII letter, to test the sorting: Beta, alpha,
    // zeta and then the non-ASCII name. Python sorts by code point, which for UTF-8 is the same as
    // byte order.
    l.enabled = {"zeta", "alpha", "\xC4\x8D" "evap", "Beta"};
    // Sorted as text, m-10 comes before m-2, because '1' is less than '2'.
    l.kept = {"m-2", "m-10"};
    // The second size is 2^31, one more than a signed 32-bit integer can hold.
    l.installed["zeta"] = Installed{"1.2.3", {{"korvi-zeta-a.rpf", sha, 10}, {"korvi-zeta-b.rpf", sha, 2147483648ull}}};
    // An entry with no files is valid and must be written as an empty list on one line.
    l.installed["alpha"] = Installed{"0.0.1", {}};
    l.installed["quote\"back\\slash\ttab\x01"] = Installed{"9.9.9", {{"korvi-q.rpf", sha, 1}}};
    return l;
}

/// What Python writes for the same record: sets as sorted lists, the map with sorted keys.
std::string python_dump(const ModsLedger& l) {
    // Entries go over as lists of id, version and files rather than as an object, so the script
    // builds the map and sorts its keys itself.
    nlohmann::json installed = nlohmann::json::array();
    for (const auto& [id, e] : l.installed) {
        nlohmann::json files = nlohmann::json::array();
        for (const auto& f : e.files) files.push_back({f.name, f.sha256, f.size});
        installed.push_back({id, e.version, files});
    }
    // The two sets are handed over in reverse, so a correct order in the output is Python's own
    // sorting and not just the order of the input.
    const nlohmann::json input = {{"serial_seen", l.serial_seen},
                                  {"enabled", std::vector<std::string>(l.enabled.rbegin(), l.enabled.rend())},
                                  {"kept", std::vector<std::string>(l.kept.rbegin(), l.kept.rend())},
                                  {"installed", installed}};
    korvi::testing::TmpDir dir;
    korvi::testing::write_file(dir / "in.json", input.dump());
    const std::string script =
        "import json,sys\n"
        "i=json.load(open(sys.argv[1],encoding='utf-8'))\n"
        "d={'serial_seen':i['serial_seen'],'enabled':sorted(i['enabled']),'kept':sorted(i['kept']),\n"
        "   'installed':{k:{'version':v,'files':[{'name':n,'sha256':s,'size':z} for n,s,z in f]}\n"
        "                for k,v,f in sorted(i['installed'],key=lambda e:e[0])}}\n"
        "open(sys.argv[2],'w',encoding='utf-8').write(json.dumps(d,indent=2,ensure_ascii=False))\n";
    korvi::testing::write_file(dir / "dump.py", script);
    const std::string cmd = "python3 '" + (dir / "dump.py").string() + "' '" + (dir / "in.json").string() + "' '" +
                            (dir / "out.json").string() + "'";
    // Needs python3 on the machine that runs the tests. A status other than 0 means the script
    // failed, and the comparison that follows has nothing valid to compare with.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return korvi::testing::read_file(dir / "out.json");
}

TEST(ModsLedgerFile, BytesMatchPythonsIndentedJson) {
    // The empty ledger covers empty lists and an empty map, which are laid out differently from
    // filled ones; the sample covers the rest.
    for (const ModsLedger& l : {ModsLedger{}, sample_ledger()}) {
        const std::string ours = serialize_mods_ledger(l);
        EXPECT_EQ(ours, python_dump(l));
        EXPECT_NE(ours.back(), '\n');
        auto back = parse_mods_ledger(ours);
        // Reading back must succeed before the next lines look into the result.
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, l);
        EXPECT_EQ(serialize_mods_ledger(*back), ours) << "saving the same ledger twice gives the same bytes";
    }
    // The same layout spelled out, so the expected bytes can be seen here and are checked without
    // Python as well.
    EXPECT_EQ(serialize_mods_ledger(ModsLedger{}),
              "{\n  \"serial_seen\": 0,\n  \"enabled\": [],\n  \"kept\": [],\n  \"installed\": {}\n}");
}

TEST(ModsLedgerFile, ReaderTakesOnlyWholeLedgers) {
    const std::string entry = R"({"version": "1.0.0", "files": [{"name": "korvi-a-x.rpf", "sha256": "s", "size": 3}]})";
    // A row that isn't readable leaves expected at its default; it is compared only when the text
    // was read.
    struct Row {
        const char* name;
        std::string text;
        bool readable;
        ModsLedger expected{};
    };
    ModsLedger only_enabled;
    only_enabled.enabled = {"a", "b"};
    // The whole later entry counts, so the expected ledger has version 2.0.0 and nothing from the
    // first one.
    ModsLedger later_entry;
    later_entry.installed["a"] = Installed{"2.0.0", {}};
    ModsLedger with_entry;
    with_entry.serial_seen = 4;
    with_entry.installed["a"] = Installed{"1.0.0", {{"korvi-a-x.rpf", "s", 3}}};

    // The reader either takes the whole ledger or refuses it all, so one bad file entry also costs
    // a good "enabled" list. Missing top-level members get their defaults, but an entry must have
    // version and files, and a file its name, digest and size. Unknown members are passed over,
    // even repeated ones. A known member given twice is refused, while an id given twice inside
    // "installed" is not.
    const Row rows[] = {
        {"empty file", "", false},
        {"null", "null", false},
        {"only enabled, repeated and unordered", R"({"enabled": ["b", "a", "a"]})", true, only_enabled},
        {"white space around", " \r\n{\"enabled\": [\"b\", \"a\"]}\n\t", true, only_enabled},
        {"unknown members anywhere", R"({"notes": {"x": 1, "x": 2}, "serial_seen": 4, "installed": {"a": )" +
                                         std::string(R"({"version": "1.0.0", "note": 1, "files": [{"name": "korvi-a-x.rpf", "sha256": "s", "size": 3, "why": null}]}}})"),
         true, with_entry},
        {"an id given twice: the later entry counts",
         R"({"installed": {"a": {"version": "1.0.0", "files": []}, "a": {"version": "2.0.0", "files": []}}})", true,
         later_entry},
        {"entry without files", R"({"enabled": ["a"], "installed": {"a": {"version": "1.0.0"}}})", false},
        {"file without size", R"({"enabled": ["a"], "installed": {"a": {"version": "1", "files": [{"name": "n", "sha256": "s"}]}}})", false},
        {"negative serial_seen", R"({"serial_seen": -1})", false},
        {"fractional serial_seen", R"({"serial_seen": 1.5})", false},
        {"serial_seen past 64 bits", R"({"serial_seen": 18446744073709551616})", false},
        {"negative file size", R"({"installed": {"a": {"version": "1", "files": [{"name": "n", "sha256": "s", "size": -3}]}}})", false},
        {"byte-order mark", "\xEF\xBB\xBF{\"enabled\": []}", false},
        {"member given twice", R"({"enabled": [], "enabled": []})", false},
        {"entry member given twice", R"({"installed": {"a": {"version": "1", "version": "2", "files": []}}})", false},
        {"file member given twice", R"({"installed": {"a": {"version": "1", "files": [{"name": "n", "name": "m", "sha256": "s", "size": 1}]}}})", false},
        {"text after the object", R"({"enabled": []} {})", false},
        {"a set holding a number", R"({"kept": [1]})", false},
        {"installed as a list", R"({"installed": []})", false},
        {"an array", "[]", false},
        {"not UTF-8", "{\"enabled\": [\"\xFF\"]}", false},
        {"whole entry", "{\"serial_seen\": 4, \"installed\": {\"a\": " + entry + "}}", true, with_entry},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto l = parse_mods_ledger(r.text);
        // Stops at the first row with the wrong verdict, so the comparison below runs only on rows
        // where reading was right to succeed.
        ASSERT_EQ(l.has_value(), r.readable);
        if (l) {
            EXPECT_EQ(*l, r.expected);
        }
    }
}

TEST(ModsLedgerFile, OnlyEnabledIsRewrittenInTheFullLayout) {
    korvi::testing::TestApp t;
    t.write_file("korvi-mods.json", R"({"enabled": ["b", "a", "a"]})");
    auto l = korvi::mods::load_mods_ledger(*t.app);
    ASSERT_TRUE(korvi::mods::save_mods_ledger(*t.app, l));
    // The repeated "a" is gone, the names are sorted, and the members the old file lacked are
    // written with their defaults.
    EXPECT_EQ(t.read_file("korvi-mods.json"),
              "{\n  \"serial_seen\": 0,\n  \"enabled\": [\n    \"a\",\n    \"b\"\n  ],\n  \"kept\": [],\n  \"installed\": {}\n}");
    EXPECT_FALSE(fs::exists(t.dir / "korvi-mods.json.damaged")) << "a readable ledger is not kept";
    // A save goes through this temporary file, and none may be left behind once it has succeeded.
    EXPECT_FALSE(fs::exists(t.dir / "korvi-mods.json.part"));
}

TEST(ModsLedgerFile, DamagedLedgerIsKeptBeforeTheFirstSave) {
    korvi::testing::TestApp t;
    // Valid JSON, but the entry has no "files", so the ledger as a whole can't be read, although
    // its serial and enabled list look fine.
    const std::string damaged = R"({"serial_seen": 41, "enabled": ["a"], "installed": {"a": {"version": "1"}}})";
    t.write_file("korvi-mods.json", damaged);
    auto l = korvi::mods::load_mods_ledger(*t.app);
    EXPECT_EQ(l, ModsLedger{}) << "a damaged ledger loads empty";
    l.enabled.insert("b");
    ASSERT_TRUE(korvi::mods::save_mods_ledger(*t.app, l));
    // The copy holds the damaged file's exact bytes, so what was in it can still be recovered by
    // hand.
    EXPECT_EQ(t.read_file("korvi-mods.json.damaged"), damaged);
    // The new file holds just what was saved. The serial 41 from the damaged text isn't carried
    // over and starts again at 0.
    EXPECT_EQ(*parse_mods_ledger(t.read_file("korvi-mods.json")), l);

    // The next save finds a readable ledger and keeps the first copy as it was.
    ASSERT_TRUE(korvi::mods::save_mods_ledger(*t.app, ModsLedger{}));
    EXPECT_EQ(t.read_file("korvi-mods.json.damaged"), damaged);

    // Nothing worth keeping: an empty file, "null".
    for (const char* text : {"", "null"}) {
        // The copy from the earlier save has to go first, or the check below would find that one
        // and fail.
        fs::remove(t.dir / "korvi-mods.json.damaged");
        t.write_file("korvi-mods.json", text);
        ASSERT_TRUE(korvi::mods::save_mods_ledger(*t.app, l));
        EXPECT_FALSE(fs::exists(t.dir / "korvi-mods.json.damaged")) << text;
    }
}

TEST(ModsLedgerFile, FailedSavesLeaveTheOldFile) {
    korvi::testing::TestApp t;
    ModsLedger old;
    old.serial_seen = 3;
    // This first save must work, because its bytes are what the failed save is measured against.
    ASSERT_TRUE(korvi::mods::save_mods_ledger(*t.app, old));
    const std::string before = t.read_file("korvi-mods.json");

    // The temporary file cannot be written: a folder with something in it stands in its way.
    fs::create_directories(t.dir / "korvi-mods.json.part" / "x");
    ModsLedger next;
    next.serial_seen = 4;
    auto saved = korvi::mods::save_mods_ledger(*t.app, next);
    ASSERT_FALSE(saved);
    // Compares the whole error, so the local kind is tested together with the sentence.
    EXPECT_EQ(saved.error(), korvi::base::Error::local("Could not save the mods record"));
    // The failure comes while the temporary file is being written, before the real file is
    // touched, so its bytes must be the same as before.
    EXPECT_EQ(t.read_file("korvi-mods.json"), before);
    fs::remove_all(t.dir / "korvi-mods.json.part");
    // Loading still gives serial 3: the refused ledger with serial 4 left no trace.
    EXPECT_EQ(korvi::mods::load_mods_ledger(*t.app), old);
}

}  // namespace
