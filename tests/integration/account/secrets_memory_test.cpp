// After a sign-in and a sign-out, neither the password nor a session token is left anywhere in
// korvi-drive's memory: not in the launcher's own buffers and not in the request texts and TLS records
// that libcurl and OpenSSL built and freed. The driver's memory is read whole through /proc; the test
// keeps its own copies of the secrets, which is why the search runs over the driver's process only.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define KORVI_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVI_UNDER_ASAN 1
#endif
#endif

#include <nlohmann/json.hpp>

#include "fakes/drive_process.hpp"
#include "fakes/portal_stand_in.hpp"
#include "fakes/test_support.hpp"

namespace {

using nlohmann::json;
using korvi::base::Region;
using korvi::testing::PortalStandIn;
using korvi::testing::ScriptedAnswer;

struct Found {
    std::string needle;
    std::string where;  // the mapping and a little context
};

// Every place in the readable memory of `pid` where one of `needles` stands.
std::vector<Found> search_memory(pid_t pid, const std::vector<std::string>& needles, bool& read_any) {
    std::vector<Found> found;
    read_any = false;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
    if (mem < 0) return found;
    std::size_t longest = 0;
    for (const auto& n : needles) longest = std::max(longest, n.size());
    std::string line;
    std::vector<char> chunk;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, dev, inode, name;
        fields >> range >> perms >> offset >> dev >> inode;
        std::getline(fields, name);
        if (perms.empty() || perms[0] != 'r') continue;
        const auto dash = range.find('-');
        std::uint64_t at = std::stoull(range.substr(0, dash), nullptr, 16);
        const std::uint64_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        std::string carry;  // the tail of the previous chunk, for a needle across the boundary
        while (at < end) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(end - at, 1 << 20));
            chunk.resize(want);
            const ssize_t n = ::pread(mem, chunk.data(), want, static_cast<off_t>(at));
            if (n <= 0) break;
            read_any = true;
            std::string text = carry + std::string(chunk.data(), static_cast<std::size_t>(n));
            for (const auto& needle : needles) {
                for (auto p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) {
                    const std::size_t from = p < 40 ? 0 : p - 40;
                    std::string context = text.substr(from, needle.size() + 80);
                    for (char& c : context)
                        if (c < 0x20 || c > 0x7e) c = '.';
                    found.push_back({needle, (name.empty() ? std::string("[anonymous]") : name) + ": " + context});
                }
            }
            carry = text.size() >= longest ? text.substr(text.size() - (longest - 1)) : text;
            at += static_cast<std::uint64_t>(n);
        }
    }
    ::close(mem);
    return found;
}

TEST(SecretsInMemory, NoPasswordOrTokenSurvivesSignInAndSignOut) {
#if KORVI_UNDER_ASAN
    // The address sanitizer keeps freed blocks aside unwiped and maps terabytes of shadow memory: the
    // scan means nothing there. The release build runs it.
    GTEST_SKIP() << "not under the address sanitizer";
#endif
    // Made at run time, so the test's own program text does not hold them either.
    const std::string the_password = "pw-" + std::to_string(::getpid()) + "-correct-horse-battery";
    const std::string token_en = "tok_en_" + std::to_string(::getpid()) + "_0123456789abcdef";
    const std::string token_bs = "tok_bs_" + std::to_string(::getpid()) + "_0123456789abcdef";

    PortalStandIn portal;
    const std::string login_path = "/api/launcher/login";
    portal.answer(Region::en, "POST", login_path,
                  ScriptedAnswer::json(json({{"token", token_en}, {"me", {{"username", "ana"}, {"playerId", 5}}}}).dump()));
    portal.answer(Region::bs, "POST", login_path,
                  ScriptedAnswer::json(json({{"token", token_bs}, {"me", {{"username", "ana"}, {"playerId", 9}}}}).dump()));
    portal.answer(Region::vc, "POST", login_path, ScriptedAnswer::json(R"({"error":"No such account"})", 401));
    portal.answer_json("POST", "/api/launcher/logout", {{"ok", true}});

    korvi::testing::TmpDir work;
    std::vector<std::string> args = {"--data-dir", (work / "data").string(), "--ca", portal.server().ca_file().string()};
    for (const auto& [from, to] : portal.server().connect_map()) {
        args.push_back("--connect");
        args.push_back(from + "=" + to);
    }
    korvi::testing::DriveProcess drive(args);
    json signed_in = drive.call("api_login", {{"region", "en"}, {"identifier", "ana@example.org"}, {"password", the_password}});
    ASSERT_TRUE(signed_in.contains("ok")) << signed_in;
    EXPECT_EQ(drive.call("api_logout", {{"region", "en"}})["ok"], json({{"revoked", true}}));
    EXPECT_EQ(drive.call("api_logout", {{"region", "bs"}})["ok"], json({{"revoked", true}}));
    // The secrets did travel: three sign-ins carried the password, two sign-outs a token.
    ASSERT_EQ(portal.requests_to(login_path).size(), 3u);
    EXPECT_NE(portal.requests_to(login_path)[2].body.find(the_password), std::string::npos);
    ASSERT_EQ(portal.requests_to("/api/launcher/logout").size(), 2u);
    EXPECT_EQ(PortalStandIn::bearer_of(portal.requests_to("/api/launcher/logout")[1]), token_bs);

    // A text the driver surely holds (the data folder it was given) shows that the search reads its
    // memory at all.
    const std::string known = (work / "data").string();
    bool read_any = false;
    // Background work that a sign-in or sign-out sets off (the chat keeper asking the portal for an
    // assertion) may still hold a token for the request in flight; a copy that survives stays for good,
    // so the search is repeated until only the known text is left (or a generous deadline passes).
    auto secret_left = [&](const std::vector<Found>& f) {
        return std::any_of(f.begin(), f.end(), [&](const Found& x) { return x.needle != known; });
    };
    std::vector<Found> found;
    korvi::testing::wait_for([&] {
        found = search_memory(drive.pid(), {the_password, token_en, token_bs, known}, read_any);
        return !read_any || !secret_left(found);
    });
    ASSERT_TRUE(read_any) << "the driver's memory cannot be read here";
    EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const Found& f) { return f.needle == known; }));
    for (const auto& f : found) {
        if (f.needle == known) continue;
        ADD_FAILURE() << "a secret is still in the driver's memory, in " << f.where;
    }
    EXPECT_EQ(drive.finish(), 0);
}

}  // namespace
