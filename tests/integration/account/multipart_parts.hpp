/*
 * Turns a recorded request into parts that a test can compare one by one. The parser takes the
 * boundary from the header and then moves a position through the body, reading a part's headers,
 * its bytes and the delimiter behind them in each round until the closing delimiter. The same
 * parameter lookup serves the boundary and the names in a part's headers.
 */
#pragma once
// The account-portal stand-in's reading of a multipart/form-data body, part by part, as a server would
// read it: the boundary from the Content-Type header, each part's name, file name, content type and
// bytes. Any deviation from the form (missing boundary, a part without a blank line, no closing
// delimiter) gives none.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvi::testing {

// Holds copies, so the parts outlive the request they were read from. No file name means the
// parameter was absent, which differs from an empty one.
struct ReceivedPart {
    std::string name;
    std::optional<std::string> file_name;
    std::optional<std::string> content_type;
    std::string data;
};

// Takes the first place where the parameter's name and "=" occur, so name has to stand before
// filename in a header. A quoted value runs to the next quote, with no escapes; an unquoted one
// runs to ";" or the end.
inline std::optional<std::string> header_param(std::string_view header, std::string_view param) {
    const std::string key = std::string(param) + "=";
    auto at = header.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = header.substr(at + key.size());
    if (!rest.empty() && rest.front() == '"') {
        rest.remove_prefix(1);
        auto end = rest.find('"');
        if (end == std::string_view::npos) return std::nullopt;
        return std::string(rest.substr(0, end));
    }
    return std::string(rest.substr(0, rest.find(';')));
}

inline std::optional<std::vector<ReceivedPart>> parse_multipart(std::string_view content_type, std::string_view body) {
    if (!content_type.starts_with("multipart/form-data;")) return std::nullopt;
    auto boundary = header_param(content_type, "boundary");
    if (!boundary || boundary->empty()) return std::nullopt;
    const std::string delimiter = "--" + *boundary;
    if (!body.starts_with(delimiter + "\r\n")) return std::nullopt;
    std::vector<ReceivedPart> parts;
    // Skips the first delimiter and its line break: boundary "abc" gives "--abc", so reading
    // starts at 7.
    std::size_t pos = delimiter.size() + 2;
    for (;;) {
        auto head_end = body.find("\r\n\r\n", pos);
        if (head_end == std::string_view::npos) return std::nullopt;
        ReceivedPart part;
        std::string_view head = body.substr(pos, head_end - pos);
        bool disposition = false;
        while (!head.empty()) {
            auto eol = head.find("\r\n");
            std::string_view line = head.substr(0, eol);
            head = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 2);
            if (line.starts_with("Content-Disposition: form-data;")) {
                disposition = true;
                auto name = header_param(line, "name");
                if (!name) return std::nullopt;
                part.name = *name;
                part.file_name = header_param(line, "filename");
            } else if (line.starts_with("Content-Type: ")) {
                part.content_type = std::string(line.substr(14));
            } else {
                return std::nullopt;
            }
        }
        if (!disposition) return std::nullopt;
        const std::size_t data_start = head_end + 4;
        // The line break before a delimiter belongs to the delimiter, not to the data. A part with
        // no bytes is found at once and stays empty.
        auto next = body.find("\r\n" + delimiter, data_start);
        if (next == std::string_view::npos) return std::nullopt;
        part.data = std::string(body.substr(data_start, next - data_start));
        parts.push_back(std::move(part));
        pos = next + 2 + delimiter.size();
        // The closing form must be the very end of the body; text after it gives none.
        if (body.substr(pos) == "--\r\n") return parts;
        if (!body.substr(pos).starts_with("\r\n")) return std::nullopt;
        pos += 2;
    }
}

}  // namespace korvi::testing
