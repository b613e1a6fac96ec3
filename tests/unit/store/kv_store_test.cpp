/*
 * Checks KvStore against real files in temporary directories. Changes made with set and remove
 * stay in the handle until save merges them into what the disk holds at that moment, so the tests
 * compare the file as well as the handle. The first cases use one handle on a missing, changed or
 * damaged file, the next run several threads on one file, and the last put a directory in the way
 * to force failures.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "store/kv_store.hpp"
#include "fakes/test_support.hpp"

using korvi::store::KvStore;
using nlohmann::json;
namespace fs = std::filesystem;
using korvi::testing::read_file;
using korvi::testing::write_file;

namespace {
// json::parse throws on malformed text, so a half-written file ends the test with an exception.
json file_json(const fs::path& p) { return json::parse(read_file(p)); }
}  // namespace

TEST(KvStore, MissingFileIsEmptyAndSaveCreatesIt) {
    korvi::testing::TmpDir dir;
    auto s = KvStore::open(dir.path(), "prefs.json");
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->has("prefs"));
    EXPECT_FALSE(s->damaged());
    s->set("prefs", {{"language", "bs"}});
    ASSERT_TRUE(s->save());
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(file_json(dir / "prefs.json"), (json{{"prefs", {{"language", "bs"}}}}));
    // The write goes through this temporary name, which must be gone once save has succeeded.
    EXPECT_FALSE(fs::exists(dir / "prefs.json.part"));
}

TEST(KvStore, SaveRewritesOnlyItsKeys) {
    korvi::testing::TmpDir dir;
    write_file(dir / "prefs.json", R"({"install_id": "abc", "prefs": {"old": true}, "legacy": 1})");
    auto s = KvStore::open(dir.path(), "prefs.json");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->get("install_id"), json("abc"));
    // Another writer adds a key after this handle was opened.
    write_file(dir / "prefs.json", R"({"install_id": "abc", "prefs": {"old": true}, "legacy": 1, "late": 2})");
    // The handle has not seen "late" yet, so save must reread the file and apply only the two
    // pending changes. "prefs" is replaced as a whole, which is why "old" disappears.
    s->set("prefs", {{"new", true}});
    s->remove("legacy");
    ASSERT_TRUE(s->save());
    EXPECT_EQ(file_json(dir / "prefs.json"),
              (json{{"install_id", "abc"}, {"prefs", {{"new", true}}}, {"late", 2}}));
    EXPECT_EQ(s->get("late"), json(2));  // the handle now sees the merged file
}

TEST(KvStore, DamagedFileIsKeptBeforeTheFirstSave) {
    // The array and the bare string are valid JSON but still count as damaged, because the store
    // needs an object at the top level.
    for (std::string bad : {std::string("{\"prefs\": "), std::string("[1, 2]"), std::string("\"text\""),
                            std::string("\xFF\xFE garbage", 10)}) {
        SCOPED_TRACE(bad);
        korvi::testing::TmpDir dir;
        write_file(dir / "sessions.json", bad);
        auto s = KvStore::open(dir.path(), "sessions.json");
        ASSERT_TRUE(s);
        EXPECT_TRUE(s->damaged());
        EXPECT_FALSE(s->has("sessions"));
        EXPECT_FALSE(fs::exists(dir / "sessions.json.damaged"));  // opening alone changes nothing
        s->set("sessions", json::object());
        ASSERT_TRUE(s->save());
        // The copy must match byte for byte, including the bytes that are not valid UTF-8.
        EXPECT_EQ(read_file(dir / "sessions.json.damaged"), bad);
        EXPECT_EQ(file_json(dir / "sessions.json"), (json{{"sessions", json::object()}}));
        EXPECT_FALSE(s->damaged());
    }
}

TEST(KvStore, ConcurrentHandlesLoseNoKey) {
    korvi::testing::TmpDir dir;
    constexpr int writers = 6, rounds = 8;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int w = 0; w < writers; ++w) {
        // w is captured by value because the loop changes it while the thread runs. The rest is
        // shared by reference, which holds because the threads are joined before those locals end.
        threads.emplace_back([&, w] {
            for (int r = 0; r < rounds; ++r) {
                // No outer lock is taken here, so keeping every key depends on save doing its
                // reread and its write as one step.
                auto s = KvStore::open(dir.path(), "store.json");
                if (!s) {
                    ++failures;
                    continue;
                }
                s->set("k" + std::to_string(w), r);
                if (!s->save()) ++failures;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    json j = file_json(dir / "store.json");
    ASSERT_EQ(j.size(), static_cast<std::size_t>(writers));
    // Each key has a single writer that counts from 0 to 7, so the last value must be 7.
    for (int w = 0; w < writers; ++w) EXPECT_EQ(j["k" + std::to_string(w)], rounds - 1);
}

TEST(KvStore, LockFileSpansReadChangeWrite) {
    korvi::testing::TmpDir dir;
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&] {
            for (int r = 0; r < 10; ++r) {
                // The merge in save protects other keys but not a value computed from an earlier
                // read. The lock is therefore taken before open and held to the end of the round,
                // or two threads could both read 5 and both write 6.
                auto lock = KvStore::lock_file(dir.path(), "sessions.json");
                auto s = KvStore::open(dir.path(), "sessions.json");
                // ASSERT_TRUE returns from the lambda only: a failure ends this thread and leaves
                // the total below 6 * 10 = 60.
                ASSERT_TRUE(s);
                s->set("count", s->get("count").value_or(0).get<int>() + 1);
                ASSERT_TRUE(s->save());
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(file_json(dir / "sessions.json")["count"], 60);
}

TEST(KvStore, FailedSaveKeepsTheFile) {
    korvi::testing::TmpDir dir;
    const std::string before = R"({"prefs": {"a": 1}})";
    write_file(dir / "prefs.json", before);
    auto s = KvStore::open(dir.path(), "prefs.json");
    ASSERT_TRUE(s);
    // A directory under the temporary name blocks the write before the real file is touched.
    fs::create_directory(dir / "prefs.json.part");  // the write cannot start
    s->set("prefs", {{"a", 2}});
    auto st = s->save("Could not save your settings");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().kind, korvi::base::ErrorKind::local);
    EXPECT_EQ(st.error().message, "Could not save your settings");
    EXPECT_EQ(read_file(dir / "prefs.json"), before);

    fs::remove(dir / "prefs.json.part");
    ASSERT_TRUE(s->save());  // the change is still pending and lands on retry
    EXPECT_EQ(file_json(dir / "prefs.json")["prefs"]["a"], 2);
}

TEST(KvStore, UnreadableFileFailsWithTheSettingsSentence) {
    korvi::testing::TmpDir dir;
    // A path that exists but cannot be read as a file makes open itself fail, unlike damaged
    // content, which opens as empty.
    fs::create_directory(dir / "prefs.json");
    auto s = KvStore::open(dir.path(), "prefs.json");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message, "Could not open the launcher's settings file");
    EXPECT_EQ(s.error().kind, korvi::base::ErrorKind::local);
}
