/*
 * Exercises atomic replacement and size-limited reading on real files in a temporary folder. The
 * write tests prepare the target and the neighbouring name ending in .part, call
 * write_file_atomic, then check both places. Failures are provoked through the file system itself,
 * with a folder in the way, a size limit or missing write permission. The read test covers the
 * limit and paths that are not regular files.
 */
#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/atomic_file.hpp"
#include "fakes/test_support.hpp"

using namespace korvi::base;
namespace fs = std::filesystem;
using korvi::testing::read_file;
using korvi::testing::write_file;

namespace {

// Caps the size of files this process may write, so the Nth write fails with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        // By default SIGXFSZ ends the process when a write crosses the limit. Ignoring it lets the
        // write return an error instead.
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor may
        // raise the soft one again without privileges.
        rlimit lim = old_;
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() {
        // The limit goes back before the handler, so the lowered limit is never in force with the
        // default signal action.
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};
}  // namespace

TEST(WriteFileAtomic, ReplacesTargetAndLeavesNoPart) {
    korvi::testing::TmpDir dir;
    auto target = dir / "ledger.json";
    write_file(target, "old");
    write_file(dir / "ledger.json.part", "left by a crash");
    ASSERT_TRUE(write_file_atomic(target, "new contents", "Could not save"));
    EXPECT_EQ(read_file(target), "new contents");
    EXPECT_FALSE(fs::exists(dir / "ledger.json.part"));
}

TEST(WriteFileAtomic, EveryFailingStepKeepsTargetAndRemovesPart) {
    enum Step { part_is_folder, write_fails, rename_fails, read_only_folder };
    for (Step step : {part_is_folder, write_fails, rename_fails, read_only_folder}) {
        SCOPED_TRACE(static_cast<int>(step));
        korvi::testing::TmpDir dir;
        auto target = dir / "prefs.json";
        auto part = dir / "prefs.json.part";
        if (step == rename_fails) {
            fs::create_directories(target / "inside");  // a non-empty folder cannot be replaced by a file
        } else {
            write_file(target, "{\"prefs\":1}");
        }
        // One MiB is 256 times the 4096-byte limit used below, so this write cannot complete.
        std::string big(1 << 20, 'x');
        Status st;
        if (step == part_is_folder) {
            fs::create_directory(part);
            st = write_file_atomic(target, "new", "Could not save settings");
        } else if (step == write_fails) {
            FileSizeLimit limit(4096);
            st = write_file_atomic(target, big, "Could not save settings");
        } else if (step == rename_fails) {
            st = write_file_atomic(target, "new", "Could not save settings");
        } else {
            if (geteuid() == 0) continue;  // root writes into read-only folders
            fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
            st = write_file_atomic(target, "new", "Could not save settings");
            // Write permission returns before the assertions, because a failed ASSERT leaves the
            // test at once and entries of a read-only folder cannot be deleted.
            fs::permissions(dir.path(), fs::perms::owner_all);
        }
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().kind, ErrorKind::local);
        EXPECT_EQ(st.error().message, "Could not save settings");
        if (step == rename_fails) {
            EXPECT_TRUE(fs::is_directory(target / "inside"));
        } else {
            EXPECT_EQ(read_file(target), "{\"prefs\":1}");
        }
        if (step == part_is_folder) {
            EXPECT_TRUE(fs::is_directory(part));  // someone else's folder is never removed
        } else {
            EXPECT_FALSE(fs::exists(part));
        }
    }
}

TEST(WriteFileAtomic, NeverWritesThroughALinkInThePartPlace) {
    korvi::testing::TmpDir dir;
    write_file(dir / "victim", "keep");
    // The link points at an existing file, so opening the part path and following it would
    // overwrite the victim.
    fs::create_symlink(dir / "victim", dir / "a.json.part");
    ASSERT_TRUE(write_file_atomic(dir / "a.json", "new", "x"));
    EXPECT_EQ(read_file(dir / "victim"), "keep");
    EXPECT_EQ(read_file(dir / "a.json"), "new");
}

TEST(ReadFileLimited, ReadsUpToTheLimitAndRefusesOthers) {
    korvi::testing::TmpDir dir;
    write_file(dir / "f", "12345");
    // The limit is inclusive: five bytes pass with 5, while 4 gives an error, not the first four
    // bytes.
    auto ok = read_file_limited(dir / "f", 5, "Could not read");
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, "12345");

    auto big = read_file_limited(dir / "f", 4, "Could not read");
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().message, "Could not read");
    EXPECT_EQ(big.error().kind, ErrorKind::local);

    EXPECT_FALSE(read_file_limited(dir / "missing", 10, "x"));
    EXPECT_FALSE(read_file_limited(dir.path(), 10, "x"));
    // Opening a FIFO for reading normally blocks until a writer appears, and this test has none.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(read_file_limited(dir / "fifo", 10, "x"));  // refused, not hung
}
