/*
 * Finds a route by scanning one of two generated tables and returns a pointer into that table, so
 * callers neither own nor free it.
 */
#include "chat/chat_routes.hpp"

#include "chat/chat_routes.inc"

namespace korvi::chat {

namespace {

const RouteSpec* find_in(std::span<const RouteSpec> table, std::string_view name) noexcept {
    // The length comparison rejects almost every row before any byte is compared.
    for (const RouteSpec& r : table)
        if (r.name.size() == name.size() && r.name == name) return &r;
    return nullptr;
}

}  // namespace

std::span<const RouteSpec> chat_routes() { return generated::chat_route_rows; }
std::span<const RouteSpec> chat_internal_routes() { return generated::chat_internal_route_rows; }

// Searches the public table alone: an internal route's name gives nullptr here, just like an
// unknown one.
const RouteSpec* find_route(std::string_view name) noexcept { return find_in(chat_routes(), name); }
const RouteSpec* find_internal_route(std::string_view name) noexcept { return find_in(chat_internal_routes(), name); }

}  // namespace korvi::chat
