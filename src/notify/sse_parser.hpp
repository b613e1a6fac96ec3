#pragma once
// The reader of a server-sent-events body: fed the bytes as they arrive, it collects each completed
// block as an event. Everything it keeps is bounded: a line of at most 8192 bytes, data below 8192
// bytes, an event name and an id of at most 32 bytes each.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvi::notify {

inline constexpr std::size_t sse_line_limit = 8192;
inline constexpr std::size_t sse_data_limit = 8192;  // the data of a block stays below this
inline constexpr std::size_t sse_field_limit = 32;   // event names and ids

struct SseEvent {
    std::string event;              // "message" when the block named none
    std::string data;               // the block's data lines joined with LF
    std::optional<std::string> id;  // the last accepted id at the block's end (kept from block to block)

    bool operator==(const SseEvent&) const = default;
};

class SseParser {
public:
    /// Feeds `bytes` and appends the blocks they complete to `out`, in order. LF ends a line (one
    /// CR before it is removed; a CR alone ends nothing); an empty line ends a block; a line that grew
    /// past the line limit is dropped whole at its end.
    void feed(std::string_view bytes, std::vector<SseEvent>& out);

private:
    void end_line(std::vector<SseEvent>& out);

    std::string line_;
    bool line_too_long_ = false;
    std::string event_;
    std::string data_;
    std::optional<std::string> id_;
};

}  // namespace korvi::notify
