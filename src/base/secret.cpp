/*
 * Owns a heap copy of exactly the text's bytes, without a terminating zero, and cleanses it before
 * it is freed. A move hands over the pointer and leaves the source empty, so one buffer is
 * responsible for each block.
 */
#include "base/secret.hpp"

#include <cstring>
#include <new>
#include <utility>

#include <openssl/crypto.h>

namespace korvi::base {

SecretBuffer::SecretBuffer(std::string_view text) {
    if (text.empty()) return;
    data_ = new char[text.size()];
    size_ = text.size();
    std::memcpy(data_, text.data(), size_);
}

SecretBuffer::~SecretBuffer() { wipe(); }

SecretBuffer::SecretBuffer(SecretBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SecretBuffer& SecretBuffer::operator=(SecretBuffer&& other) noexcept {
    if (this != &other) {
        wipe();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void SecretBuffer::wipe() noexcept {
    if (data_) {
        OPENSSL_cleanse(data_, size_);
        delete[] data_;
    }
    // Makes a repeated wipe, such as the destructor's after a manual one, do nothing.
    data_ = nullptr;
    size_ = 0;
}

void wipe_string(std::string& s) noexcept {
    if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}

}  // namespace korvi::base
