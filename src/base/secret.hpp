#pragma once
// A move-only buffer for tokens and passwords, wiped with OPENSSL_cleanse before its memory is freed.
// It has no stream operator and no implicit conversion to text, so it cannot slip into a log.

#include <cstddef>
#include <string>
#include <string_view>

namespace korvi::base {

class SecretBuffer {
public:
    SecretBuffer() = default;
    explicit SecretBuffer(std::string_view text);
    ~SecretBuffer();
    SecretBuffer(SecretBuffer&& other) noexcept;
    SecretBuffer& operator=(SecretBuffer&& other) noexcept;
    SecretBuffer(const SecretBuffer&) = delete;
    SecretBuffer& operator=(const SecretBuffer&) = delete;

    /// An explicit copy, for the few places that must keep a second one (the in-memory cache).
    SecretBuffer clone() const { return SecretBuffer(view()); }

    std::string_view view() const noexcept { return {data_, size_}; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    void wipe() noexcept;

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

/// Overwrites a std::string's bytes with zeros (for library answers that arrive as std::string).
void wipe_string(std::string& s) noexcept;

}  // namespace korvi::base
