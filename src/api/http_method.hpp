#pragma once
// The request methods the backend routes use, named as on the wire ("GET" ... "DELETE").

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace korvi::api {

enum class HttpMethod : std::uint8_t { GET = 0, POST = 1, PUT = 2, PATCH = 3, DELETE = 4 };

inline constexpr std::array<std::string_view, 5> http_method_names{"GET", "POST", "PUT", "PATCH", "DELETE"};

constexpr std::string_view http_method_name(HttpMethod m) { return http_method_names[static_cast<std::size_t>(m)]; }

/// The method named exactly `name` (upper case only), none for anything else.
constexpr std::optional<HttpMethod> http_method_from_name(std::string_view name) {
    for (std::size_t i = 0; i < http_method_names.size(); ++i)
        if (http_method_names[i] == name) return static_cast<HttpMethod>(i);
    return std::nullopt;
}

}  // namespace korvi::api
