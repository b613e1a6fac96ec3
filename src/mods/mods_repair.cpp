#include "mods/mods_repair.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include <openssl/evp.h>

#include "mods/pack_files.hpp"

namespace korvi::mods {

namespace {

constexpr std::size_t read_chunk = 1u << 20;

struct DigestDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

std::optional<std::string> hash_pack_file(const std::filesystem::path& dir, const std::string& name,
                                          std::uint64_t expected_size) {
    // A name from an edited ledger may point anywhere ("../x") or at something that never ends.
    if (!is_pack_file_name(name)) return std::nullopt;
    const auto path = dir / name;
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Checked again on what was opened: the name may have been swapped in between.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (static_cast<std::uint64_t>(st.st_size) != expected_size) return std::nullopt;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    std::unique_ptr<EVP_MD_CTX, DigestDeleter> digest(EVP_MD_CTX_new());
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
    std::vector<unsigned char> buf(read_chunk);
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        total += static_cast<std::uint64_t>(n);
        if (total > expected_size) return std::nullopt;
        EVP_DigestUpdate(digest.get(), buf.data(), static_cast<std::size_t>(n));
    }
    if (total != expected_size) return std::nullopt;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_DigestFinal_ex(digest.get(), md, &len);
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out += digits[md[i] >> 4];
        out += digits[md[i] & 15];
    }
    return out;
}

std::size_t mark_damaged_mods(const std::filesystem::path& dir, ModsLedger& ledger) {
    std::size_t damaged = 0;
    for (auto& [id, entry] : ledger.installed) {
        // Every file is checked: the engine keeps any file whose record stays and whose length is
        // right, so each damaged one must lose its record to be downloaded again.
        std::vector<InstalledFile> sound;
        for (const auto& f : entry.files) {
            auto digest = hash_pack_file(dir, f.name, f.size);
            if (digest && *digest == f.sha256) sound.push_back(f);
        }
        if (sound.size() == entry.files.size()) continue;
        ++damaged;
        entry.version.clear();
        entry.files = std::move(sound);
    }
    return damaged;
}

}  // namespace korvi::mods
