// The dump reader and the signature rules on dumps written by tests/fixtures/crashes/make_minidumps.py:
// good dumps give their crash module and offset; every damaged dump is refused or read only as far as
// it is whole, without reading past its end.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "crashes/minidump.hpp"
#include "fakes/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace korvi::crashes;

class Dumps : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new korvi::testing::TmpDir();
        const std::string cmd = "python3 '" + script().string() + "' '" + dir_->path().string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static fs::path script() { return fs::path(KORVI_TEST_FIXTURES) / "crashes" / "make_minidumps.py"; }
    static std::string bytes(const std::string& name) { return korvi::testing::read_file(*dir_ / (name + ".dmp")); }
    static std::optional<MinidumpFacts> read(const std::string& name) {
        const std::string b = bytes(name);
        return read_minidump(std::span(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()));
    }
    // The signature as a report would make it.
    static std::string signature_of(const std::string& name) {
        auto facts = read(name);
        if (!facts) return "<refused>";
        const DumpModule* m = module_at(*facts, facts->exception_address);
        return m ? crash_signature(m->name, facts->exception_address - m->base)
                 : crash_signature("unknown", facts->exception_address);
    }
    static korvi::testing::TmpDir* dir_;
};
korvi::testing::TmpDir* Dumps::dir_ = nullptr;

TEST_F(Dumps, GoodDumpsGiveTheirCrashModuleAndOffset) {
    const std::pair<const char*, const char*> cases[] = {
        {"good-gta-b2944", "GTA5_b2944.exe+1A2B3C"},
        {"good-gta-plain", "GTA5.exe+10"},
        {"good-odd-module", "my_module__x64_.dll+ABC"},
        {"good-no-module", "unknown+12345678"},
        {"no-module-list-exception-only", "unknown+7FF600000000"},
        // The list ends at the tenth record, whose name lies outside the file: the eleventh is not read.
        {"tenth-name-outside", "unknown+B0000020"},
        // Only the first 2,048 of the 100,000 claimed modules are read.
        {"modules-100000", "unknown+108020005"},
        {"two-module-lists", "two.dll+10"},
        {"odd-name", "odd.dll+1"},
        {"surrogates", "_A.dll_+2"},
        {"streams-600-exception-500", "unknown+7FF600000007"},
    };
    for (const auto& [name, signature] : cases) EXPECT_EQ(signature_of(name), signature) << name;

    auto facts = read("tenth-name-outside");
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->modules.size(), 9u);
    EXPECT_EQ(read("modules-100000")->modules.size(), max_dump_modules);
    EXPECT_EQ(read("good-gta-b2944")->modules[1].name, "FiveM_b2944_GTAProcess.exe");
    EXPECT_EQ(read("surrogates")->modules[0].name, "\xEF\xBF\xBD" "A.dll\xEF\xBF\xBD");
}

TEST_F(Dumps, DamagedDumpsAreRefused) {
    for (const char* name : {"empty", "fifteen-bytes", "not-mdmp", "zero-streams", "truncated", "directory-past-end",
                             "no-exception", "exception-near-end", "module-count-past-end", "streams-600"})
        EXPECT_FALSE(read(name)) << name;
}

TEST_F(Dumps, EveryPrefixOfAGoodDumpIsReadSafely) {
    // Each cut reads or refuses, and never reads past the end (the sanitizer builds would tell).
    const std::string b = bytes("good-gta-b2944");
    int read_whole = 0;
    for (std::size_t n = 0; n <= b.size(); ++n) {
        auto facts = read_minidump(std::span(reinterpret_cast<const std::uint8_t*>(b.data()), n));
        if (facts && facts->modules.size() == 2) ++read_whole;
    }
    EXPECT_EQ(read_whole, 1);
}

TEST(CrashSignature, DisplayNamesAndGameBuilds) {
    struct Case {
        std::string module;
        std::uint64_t offset;
        std::string signature;
        std::optional<std::string> build;
    } cases[] = {
        {"FiveM_b2944_GTAProcess.exe", 0x1A2B3C, "GTA5_b2944.exe+1A2B3C", "2944"},
        {"fivem_b3095_gtaprocess.EXE", 0, "GTA5_b3095.exe+0", "3095"},
        {"FiveM_GTAProcess.exe", 0xff, "GTA5.exe+FF", std::nullopt},
        {"FiveM_b_GTAProcess.exe", 1, "GTA5_b.exe+1", std::nullopt},
        {"my module (x64).dll", 0x10, "my_module__x64_.dll+10", std::nullopt},
        {"lib_b12.dll", 1, "lib_b12.dll+1", std::nullopt},
        {"lib_b123456.dll", 1, "lib_b123456.dll+1", std::nullopt},
        {"x_B123_y_b9999.dll", 1, "x_B123_y_b9999.dll+1", "123"},
        {"čćž.dll", 1, "___.dll+1", std::nullopt},
        {std::string(100, 'a'), 0xFFFFFFFFFFFFFFFF, std::string(80, 'a') + "+FFFFFFFFFFFFFFFF", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(crash_signature(c.module, c.offset), c.signature) << c.module;
        EXPECT_EQ(game_build(c.module), c.build) << c.module;
    }
}

TEST(CrashSignature, Utf16Names) {
    auto decode = [](std::vector<std::uint8_t> b) { return utf16le_to_utf8(b); };
    EXPECT_EQ(decode({'a', 0, 'b', 0, 'c'}), "ab");                        // an odd last byte is dropped
    EXPECT_EQ(decode({0x3D, 0xD8, 0x00, 0xDE}), "\xF0\x9F\x98\x80");      // a pair
    EXPECT_EQ(decode({0x00, 0xDC, 'a', 0}), "\xEF\xBF\xBD" "a");          // a lone low half
    EXPECT_EQ(decode({0x3D, 0xD8}), "\xEF\xBF\xBD");                        // a high half at the end
}

}  // namespace
