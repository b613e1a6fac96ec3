/*
 * Carries an operation's outcome as either a value or an Error, so callers test has_value before
 * they take one side. The general form keeps both in a variant, index 0 for the value and 1 for
 * the failure; the void form keeps an Error beside a flag.
 */
#pragma once
// Failures are values: every operation returns its value or one Error.
// Result<T> follows std::expected's accessor names (GCC 12 has no <expected> in C++20).

#include <cstdlib>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/error.hpp"

namespace korvi::base {

template <class T>
class [[nodiscard]] Result {
public:
    using value_type = T;

    // A default-constructed Result is a success holding T's default value, not an empty state.
    Result() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}
    Result(const T& v) : v_(std::in_place_index<0>, v) {}
    Result(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}
    // Builds T in place from anything it can be constructed from, such as a literal for a string.
    // The exclusions leave Result, Error and T itself to their own constructors.
    template <class U>
        requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, Result> &&
                 !std::is_same_v<std::decay_t<U>, Error> && !std::is_same_v<std::decay_t<U>, T>)
    Result(U&& v) : v_(std::in_place_index<0>, std::forward<U>(v)) {}
    Result(const Error& e) : v_(std::in_place_index<1>, e) {}
    Result(Error&& e) : v_(std::in_place_index<1>, std::move(e)) {}

    bool has_value() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return has_value(); }

    T& value() & { check(); return *std::get_if<0>(&v_); }
    const T& value() const& { check(); return *std::get_if<0>(&v_); }
    T&& value() && { check(); return std::move(*std::get_if<0>(&v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // Only for a failure: on a success get_if yields null, and unlike value() there is no check
    // here.
    const Error& error() const& { return *std::get_if<1>(&v_); }
    Error&& error() && { return std::move(*std::get_if<1>(&v_)); }

    // Copies the held value, even from a temporary.
    template <class U>
    T value_or(U&& fallback) const& {
        return has_value() ? *std::get_if<0>(&v_) : static_cast<T>(std::forward<U>(fallback));
    }

private:
    void check() const {
        // Reading the value of a failure is a broken invariant, not a recoverable error.
        if (!has_value()) std::abort();
    }
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(const Error& e) : e_(e), failed_(true) {}
    Result(Error&& e) : e_(std::move(e)), failed_(true) {}

    bool has_value() const noexcept { return !failed_; }
    explicit operator bool() const noexcept { return !failed_; }
    const Error& error() const& { return e_; }
    Error&& error() && { return std::move(e_); }

private:
    // Default-built on success, so failed_ alone tells the outcome.
    Error e_;
    bool failed_ = false;
};

using Status = Result<void>;

}  // namespace korvi::base
