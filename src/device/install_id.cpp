/*
 * Reads or creates the install id kept in the preferences file. A stored value is reused only if
 * it passes the format check; otherwise a fresh random id is made, saved and returned. The file
 * lock spans the whole read, check and write, so the steps must stay in that order.
 */
#include "device/install_id.hpp"

#include <array>
#include <random>

#include <openssl/rand.h>

#include "context/app_context.hpp"
#include "store/kv_store.hpp"

namespace korvi::device {

namespace {

constexpr std::string_view prefs_file = "prefs.json";
constexpr std::string_view install_id_key = "install_id";

bool is_install_id(const nlohmann::json& v) {
    if (!v.is_string()) return false;
    const auto& s = v.get_ref<const std::string&>();
    if (s.size() != 32) return false;
    for (char c : s) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

}  // namespace

std::string new_install_id() {
    std::array<unsigned char, 16> b{};
    // RAND_bytes reports success with exactly 1; on any other result the whole array is filled
    // again from std::random_device, keeping the low eight bits of each draw.
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
        std::random_device rd;
        for (auto& x : b) x = static_cast<unsigned char>(rd());
    }
    // For example 0xAB becomes 0x4B here, so the thirteenth digit is always 4.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char x : b) {
        out += hex[x >> 4];
        out += hex[x & 0x0F];
    }
    return out;
}

std::string install_id(context::AppContext& app) {
    auto dir = app.data_dir();
    if (!dir) return new_install_id();
    // Must come before open: two callers could otherwise both find no id and store different ones.
    auto lock = store::KvStore::lock_file(*dir, prefs_file);
    auto kv = store::KvStore::open(*dir, prefs_file);
    if (!kv) return new_install_id();
    if (auto v = kv->get(install_id_key); v && is_install_id(*v)) return v->get<std::string>();
    std::string id = new_install_id();
    kv->set(install_id_key, id);
    (void)kv->save();
    return id;
}

}  // namespace korvi::device
