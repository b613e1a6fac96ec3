/*
 * Compares the launcher's device id with digests computed by the sha256sum tool, so the expected
 * values do not come from the code under test. The first two tests feed fixed addresses and facts
 * to the pure functions. The last one gathers the running machine's own facts, joins them into the
 * same line-by-line text and checks the digest against device_id(). It still picks the address
 * with lowest_hardware_address, so it leans on the first test for that choice.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "device/device_id.hpp"
#include "fakes/test_support.hpp"

namespace korvi::device {
namespace {

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    // When the file cannot be opened nothing is copied and the result is an empty string, which
    // the machine test treats as a fact that is absent.
    ss << in.rdbuf();
    return ss.str();
}

std::string trim(std::string s) {
    auto ws = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
    while (!s.empty() && ws(s.back())) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && ws(s[i])) ++i;
    return s.substr(i);
}

/// The digest as the coreutils tool computes it over `bytes`.
std::string sha256sum_of(const std::string& bytes) {
    testing::TmpDir dir;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before sha256sum reads it.
    std::ofstream(dir / "facts", std::ios::binary) << bytes;
    std::string cmd = "sha256sum '" + (dir / "facts").string() + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return {};
    std::array<char, 128> buf{};
    std::string out;
    while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
    ::pclose(p);
    // The tool prints the digest, a space and then the file name, so the text before the first
    // space is the digest.
    return out.substr(0, out.find(' '));
}

TEST(DeviceId, LowestHardwareAddress) {
    struct Case {
        const char* name;
        std::vector<std::string> addresses;
        std::optional<std::string> lowest;
    };
    const Case cases[] = {
        {"the lower of two", {"0a:00:00:00:00:01", "02:00:00:00:00:09"}, "02:00:00:00:00:09"},
        {"all zeros is ignored", {"00:00:00:00:00:00", "5c:00:00:00:00:01"}, "5c:00:00:00:00:01"},
        {"repeats count once", {"aa:bb:cc:dd:ee:ff", "aa:bb:cc:dd:ee:ff"}, "aa:bb:cc:dd:ee:ff"},
        {"only zeros", {"00:00:00:00:00:00"}, std::nullopt},
        {"none", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lowest_hardware_address(c.addresses), c.lowest);
    }
}

TEST(DeviceId, DigestOfThePresentPartsEachWithALineFeed) {
    DeviceFacts all{"4c4c4544-0042", "DESKTOP-1", {"0a:00:00:00:00:01", "02:00:00:00:00:09"}};
    // Both addresses are given, but only the lower one, 02:00:00:00:00:09, enters the digested
    // text.
    EXPECT_EQ(derive_device_id(all),
              sha256sum_of("drovanel-launcher-id\n4c4c4544-0042\nDESKTOP-1\n02:00:00:00:00:09\n"));

    DeviceFacts no_guid{std::nullopt, "DESKTOP-1", {"02:00:00:00:00:09"}};
    EXPECT_EQ(derive_device_id(no_guid), sha256sum_of("drovanel-launcher-id\nDESKTOP-1\n02:00:00:00:00:09\n"));

    EXPECT_EQ(derive_device_id(DeviceFacts{}), sha256sum_of("drovanel-launcher-id\n"));

    DeviceFacts renamed = all;
    renamed.computer_name = "DESKTOP-2";
    EXPECT_NE(derive_device_id(renamed), derive_device_id(all));
}

TEST(DeviceId, ThisMachineFromTheSameSources) {
    // The facts read here through sysfs and the environment, independently of the launcher's reader.
    std::string bytes = "drovanel-launcher-id\n";
    std::string guid = trim(slurp("/etc/machine-id"));
    if (!guid.empty()) bytes += guid + "\n";
    // An empty variable counts as unset and falls through to the host name.
    if (const char* env = std::getenv("COMPUTERNAME"); env && *env) {
        bytes += std::string(env) + "\n";
    } else {
        char host[256] = {};
        // Passing one byte less than the zero-filled buffer keeps a terminator even if the name is
        // cut short.
        if (::gethostname(host, sizeof host - 1) == 0 && host[0]) bytes += std::string(host) + "\n";
    }
    std::vector<std::string> addresses;
    std::error_code ec;
    for (const auto& nic : std::filesystem::directory_iterator("/sys/class/net", ec)) {
        if (!std::filesystem::exists(nic.path() / "device")) continue;
        // Base 16 accepts the "0x" prefix; an unreadable file gives 0, so the interface is skipped
        // as down.
        unsigned long flags = std::strtoul(trim(slurp(nic.path() / "flags")).c_str(), nullptr, 16);
        if (!(flags & 0x1)) continue;  // IFF_UP
        std::string address = trim(slurp(nic.path() / "address"));
        // Six pairs of hex digits and five colons make 17 characters; other address lengths are
        // left out.
        if (address.size() == 17) addresses.push_back(address);
    }
    if (auto lowest = lowest_hardware_address(addresses)) bytes += *lowest + "\n";

    const std::string id = device_id();
    EXPECT_EQ(id, sha256sum_of(bytes));
    EXPECT_EQ(id.size(), 64u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(device_id(), id) << "fixed for the life of the process";
}

}  // namespace
}  // namespace korvi::device
