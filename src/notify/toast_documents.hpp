#pragma once
// The toast documents of the notification layer: a plain notice and an incoming call with Answer and
// Decline, as XML, with every user text escaped. The desktop notifier shows the same texts through
// the freedesktop protocol; these builders are the documents' one definition and escape rule.

#include <string>
#include <string_view>

namespace korvi::notify {

struct Toast {
    std::string tag;
    std::string title;
    std::string body;
    std::string attribution;
};

struct CallToast {
    std::string tag;
    std::string title;
    std::string body;
    std::string attribution;
    std::string answer_label;
    std::string decline_label;
    bool ring = false;  // the looping call sound; otherwise silent
};

inline constexpr std::string_view plain_group = "dvn";
inline constexpr std::string_view call_group = "dvncall";
inline constexpr std::string_view plain_launch = "dvn";
inline constexpr std::string_view call_open = "dvn-open";
inline constexpr std::string_view call_answer = "dvn-answer";
inline constexpr std::string_view call_decline = "dvn-decline";
inline constexpr std::string_view chat_ring_tag = "korviring";

/// `text` with the five markup characters as entities and every control character (U+0000..U+001F,
/// U+007F..U+009F) as one space.
std::string xml_escape(std::string_view text);

/// The plain toast: one-line title, body, attribution; always silent.
std::string plain_toast_document(const Toast& toast);
/// The incoming-call toast with its two buttons and the ring or silence.
std::string call_toast_document(const CallToast& toast);

}  // namespace korvi::notify
