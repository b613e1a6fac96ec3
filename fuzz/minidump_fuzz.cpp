// Feeds arbitrary bytes to the crash dump reader and makes the signature and game build of whatever
// reads.

#include <cstddef>
#include <cstdint>
#include <span>

#include "crashes/minidump.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto facts = korvi::crashes::read_minidump(std::span(data, size));
    if (!facts) return 0;
    const auto* m = korvi::crashes::module_at(*facts, facts->exception_address);
    const std::string name = m ? m->name : "unknown";
    (void)korvi::crashes::crash_signature(name, m ? facts->exception_address - m->base : facts->exception_address);
    (void)korvi::crashes::game_build(name);
    return 0;
}
