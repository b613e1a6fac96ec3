#pragma once
// SipHash with its round counts as parameters: SipHash-2-4 is the published reference,
// SipHash-1-3 the faster variant used for short stable tags.

#include <cstdint>
#include <span>

namespace korvi::base {

/// The 64-bit SipHash-c-d of `data` under the 128-bit key (k0, k1), `c` compression and `d`
/// finalisation rounds.
std::uint64_t siphash(std::span<const std::uint8_t> data, std::uint64_t k0, std::uint64_t k1, int c, int d) noexcept;

}  // namespace korvi::base
