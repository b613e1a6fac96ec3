/*
 * Computes a stable-length identifier for this machine by hashing a few facts read from the
 * system. Reading and deriving are kept apart: the facts are gathered first, each one optional,
 * and the hash then depends on nothing but them and a fixed label. The result is computed once per
 * process and kept, so later calls neither touch the system again nor notice changed facts.
 */
#include "device/device_id.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>

#include "base/utf8.hpp"

namespace korvi::device {

namespace {

constexpr std::string_view zero_address = "00:00:00:00:00:00";

std::optional<std::string> read_machine_guid() {
    std::ifstream in("/etc/machine-id", std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Cut at the first NUL, as a fixed-size buffer read would, then trim.
    if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    if (!base::is_valid_utf8(text)) return std::nullopt;
    std::string trimmed(base::trim_white_space(text));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

std::optional<std::string> read_computer_name() {
    if (const char* env = std::getenv("COMPUTERNAME"); env && *env) {
        std::string name(env);
        // A value that is not valid UTF-8 is passed over in favour of the host name.
        if (base::is_valid_utf8(name)) return name;
    }
    std::array<char, 256> buf{};
    // One byte of the zeroed buffer is held back, so the name ends in a NUL even if the call cuts
    // it.
    if (::gethostname(buf.data(), buf.size() - 1) != 0) return std::nullopt;
    std::string name(buf.data());
    if (name.empty() || !base::is_valid_utf8(name)) return std::nullopt;
    return name;
}

std::vector<std::string> read_hardware_addresses() {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
        // Interfaces appear once per address family, some without an address; only the packet
        // entries carry the hardware address.
        if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_PACKET || !ifa->ifa_name) continue;
        if (!(ifa->ifa_flags & IFF_UP) || (ifa->ifa_flags & IFF_LOOPBACK)) continue;
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(ifa->ifa_addr);
        // The text below prints exactly six bytes.
        if (ll->sll_halen != 6) continue;
        // Physical adapters have a device link in sysfs; bridges, tunnels and veth pairs do not.
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::path("/sys/class/net") / ifa->ifa_name / "device", ec)) continue;
        char text[18];
        // Fixed width and lower case make text order equal to byte order, which the choice of the
        // lowest address relies on.
        std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", ll->sll_addr[0], ll->sll_addr[1],
                      ll->sll_addr[2], ll->sll_addr[3], ll->sll_addr[4], ll->sll_addr[5]);
        out.emplace_back(text);
    }
    ::freeifaddrs(list);
    return out;
}

}  // namespace

// Taking the lowest makes the choice independent of the order in which adapters are listed. The
// list is a copy because the all-zero entries are erased from it.
std::optional<std::string> lowest_hardware_address(std::vector<std::string> addresses) {
    std::erase(addresses, std::string(zero_address));
    if (addresses.empty()) return std::nullopt;
    return *std::min_element(addresses.begin(), addresses.end());
}

// The order of the parts is part of the id: label, machine id, computer name, lowest address.
// Reordering them or changing the label gives every machine a new id. A missing fact adds nothing,
// not even its line feed.
std::string derive_device_id(const DeviceFacts& facts) {
    std::array<unsigned char, 32> digest{};
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx) std::abort();  // out of memory
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    auto feed = [&](std::string_view part) {
        EVP_DigestUpdate(ctx, part.data(), part.size());
        EVP_DigestUpdate(ctx, "\n", 1);
    };
    feed(device_id_label);
    if (facts.machine_guid) feed(*facts.machine_guid);
    if (facts.computer_name) feed(*facts.computer_name);
    if (auto lowest = lowest_hardware_address(facts.hardware_addresses)) feed(*lowest);
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, digest.data(), &len);
    EVP_MD_CTX_free(ctx);

    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (unsigned char b : digest) {
        // High half first: 0x3f becomes "3f", and 32 bytes give 64 characters.
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 0x0f]);
    }
    return out;
}

DeviceFacts read_device_facts() {
    DeviceFacts facts;
    facts.machine_guid = read_machine_guid();
    facts.computer_name = read_computer_name();
    facts.hardware_addresses = read_hardware_addresses();
    return facts;
}

std::string device_id() {
    // The language runs this initialisation once, even when several threads make the first call
    // together.
    static const std::string id = derive_device_id(read_device_facts());
    return id;
}

}  // namespace korvi::device
