// Mod packs, measured against reference runs in the same invocation (A B A B, median of 5 runs each):
//   verify:  the repair's check of three installed packs of 96 MiB (read in chunks, SHA-256 against the
//            ledger), against `sha256sum` over the same files; goal: at least 0.9x its throughput;
//   install: a "mods_update" run installing the same three packs from the loopback file host (streamed,
//            hashed while written, renamed into place), against `curl` downloading the same objects
//            from the same server followed by `sha256sum` of the files; goal: at least 0.8x.
// Throughput ratios are the reference's time over ours, so above 1 is faster than the reference.

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/file_host_stand_in.hpp"
#include "fakes/minisign_keys.hpp"
#include "fakes/test_app.hpp"
#include "mods/mods_ledger.hpp"
#include "mods/mods_repair.hpp"
#include "../bench_support.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

using namespace korvi::bench;

constexpr int runs = 5;
constexpr std::size_t pack_bytes = 96u << 20;
constexpr int packs = 3;

/// Runs ours and the reference alternately; prints both medians and the throughput ratio, the ratio last.
bool compare(const char* what, const char* reference, const std::function<bool()>& ours,
             const std::function<bool()>& ref, const std::function<void()>& between, double goal) {
    std::vector<double> a, b;
    bool ok = true;
    for (int i = 0; i < runs && ok; ++i) {
        between();
        a.push_back(seconds_of(ours, ok));
        between();
        b.push_back(seconds_of(ref, ok));
    }
    if (!ok) {
        std::printf("%s: a run failed\n", what);
        return false;
    }
    const double ma = median(a), mb = median(b);
    const double mib = static_cast<double>(pack_bytes) * packs / (1u << 20);
    std::printf("%s: ours %.0f ms (%.0f MiB/s), reference (%s) %.0f ms (%.0f MiB/s), median of %d runs each, alternating\n",
                what, ma * 1000, mib / ma, reference, mb * 1000, mib / mb, runs);
    std::printf("%s throughput ratio: %.3f (goal >= %.1f)\n", what, mb / ma, goal);
    return true;
}

std::string pack_of(char seed) {
    std::string s(pack_bytes, '\0');
    std::uint64_t x = static_cast<unsigned char>(seed) * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t i = 0; i + 8 <= s.size(); i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(s.data() + i, &x, 8);
    }
    return s;
}

}  // namespace

int main() {
    korvi::testing::TmpDir work;
    const fs::path data_home = work / "home";
    const fs::path mods = data_home / "FiveM" / "FiveM.app" / "mods";
    fs::create_directories(mods);
    korvi::testing::write_file(data_home / "FiveM" / "FiveM.exe", "MZ");
    ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);

    korvi::testing::FileHostStandIn host;
    korvi::testing::MinisignKey key;
    std::vector<std::string> bytes;
    for (int i = 0; i < packs; ++i) bytes.push_back(pack_of(static_cast<char>('a' + i)));
    ordered_json catalog_mods = ordered_json::array();
    std::vector<std::string> digests;
    for (int i = 0; i < packs; ++i) {
        const std::string id = "pack" + std::to_string(i);
        catalog_mods.push_back(korvi::testing::catalog_mod_with(id, {bytes[i]}));
        digests.push_back(host.put_object(bytes[i]));
    }
    const std::string text = korvi::testing::catalog_text(1, catalog_mods);
    host.publish(text, key.sign(text));

    korvi::testing::TestAppOptions o;
    o.workers = 2;
    o.blocking = 2;
    o.test.connect = host.server().connect_map();
    o.test.extra_ca_file = host.server().ca_file().string();
    o.test.catalog_public_key = key.public_key_text();
    korvi::testing::TestApp app(o);

    korvi::mods::ModsLedger wanted;
    for (int i = 0; i < packs; ++i) wanted.enabled.insert("pack" + std::to_string(i));
    auto reset = [&] {
        for (const auto& e : fs::directory_iterator(mods)) fs::remove(e.path());
        fs::remove_all(work / "curl");
        fs::create_directories(work / "curl");
        (void)korvi::mods::save_mods_ledger(*app.app, wanted);
    };
    auto install = [&] {
        auto [ok, answer] = app.call("mods_update", json::object());
        if (!ok) std::printf("mods_update: %s\n", answer.dump().c_str());
        return ok;
    };
    std::string curl_cmd;
    for (const auto& [from, to] : host.server().connect_map()) {
        const std::string h = from.substr(0, from.find(':'));
        curl_cmd = "curl -sf --cacert " + q(host.server().ca_file()) + " --connect-to " + h + ":443:" + to;
    }
    auto reference_install = [&] {
        std::string cmd;
        for (int i = 0; i < packs; ++i) {
            cmd += curl_cmd + " -o " + q(work / "curl" / (std::to_string(i) + ".rpf")) +
                   " https://files.korvi.drovanel.net/mods/objects/" + digests[i] + ".rpf && ";
        }
        cmd += "sha256sum " + q(work / "curl") + "/*.rpf > /dev/null";
        return shell(cmd);
    };
    bool ok = compare("install", "curl, then sha256sum", install, reference_install, reset, 0.8);

    // Verify: the packs the last install left, checked as the repair checks them.
    reset();
    ok = install() && ok;
    const auto installed = korvi::mods::load_mods_ledger(*app.app);
    auto verify = [&] {
        auto copy = installed;
        return korvi::mods::mark_damaged_mods(mods, copy) == 0;
    };
    auto reference_verify = [&] { return shell("sha256sum " + q(mods) + "/korvi-*.rpf > /dev/null"); };
    ok = compare("verify", "sha256sum", verify, reference_verify, [] {}, 0.9) && ok;
    app.stop();
    return ok ? 0 : 1;
}
