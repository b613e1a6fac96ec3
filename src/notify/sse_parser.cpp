/*
 * Turns arriving bytes into events, one line at a time. Partial lines and half-built blocks stay
 * in the parser between calls, so input may be split at any byte.
 */
#include "notify/sse_parser.hpp"

#include "base/utf8.hpp"

namespace korvi::notify {

void SseParser::feed(std::string_view bytes, std::vector<SseEvent>& out) {
    for (char b : bytes) {
        if (b == '\n') {
            end_line(out);
            continue;
        }
        // A line of exactly 8192 bytes still fits, counting a trailing CR; one more byte marks it
        // for dropping.
        if (line_.size() >= sse_line_limit) {
            line_too_long_ = true;
            continue;
        }
        line_.push_back(b);
    }
}

void SseParser::end_line(std::vector<SseEvent>& out) {
    if (line_too_long_) {
        line_.clear();
        line_too_long_ = false;
        return;
    }
    std::string_view raw = line_;
    if (!raw.empty() && raw.back() == '\r')
        raw.remove_suffix(1);
    if (raw.empty()) {
        // A block with just comments or an id yields no event, but a named one without data does.
        // The id is not cleared, so later events carry it too.
        if (!data_.empty() || !event_.empty()) {
            out.push_back(SseEvent{event_.empty() ? std::string("message") : event_, data_, id_});
            data_.clear();
            event_.clear();
        }
        line_.clear();
        return;
    }
    if (raw.front() == ':') {
        line_.clear();
        return;
    }
    // The copy must be made before `line_` is cleared, because `raw` points into it.
    const std::string text = base::to_valid_utf8(raw);
    line_.clear();
    std::string_view field = text;
    std::string_view value;
    if (auto colon = field.find(':'); colon != std::string_view::npos) {
        value = field.substr(colon + 1);
        field = field.substr(0, colon);
        if (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
    }
    if (field == "event") {
        if (value.size() <= sse_field_limit)
            event_.assign(value);
    } else if (field == "data") {
        // A data line that does not fit is left out whole, and a shorter one after it can still be
        // added.
        if (data_.size() + value.size() >= sse_data_limit)
            return;
        if (!data_.empty())
            data_.push_back('\n');
        data_.append(value);
    } else if (field == "id") {
        if (value.size() <= sse_field_limit && value.find('\0') == std::string_view::npos)
            id_.emplace(value);
    }
}

}  // namespace korvi::notify
