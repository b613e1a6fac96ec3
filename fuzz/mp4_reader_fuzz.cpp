// Feeds arbitrary bytes to the clip reader (as a probe and with sample data) and cuts whatever reads.
// The reader takes a path, so each input lives in an anonymous in-memory file.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "clips/mp4/clip_trim.hpp"
#include "clips/mp4/mp4_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = ::memfd_create("mp4-reader-fuzz", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (::ftruncate(fd, 0) != 0) return 0;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) return 0;
        done += static_cast<std::size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    (void)korvi::clips::read_mp4(path, false);
    auto clip = korvi::clips::read_mp4(path, true);
    if (clip) (void)korvi::clips::cut_tracks(*clip, 0.25, 3.5);
    return 0;
}
