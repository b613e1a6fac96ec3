#include "notify/desktop_toasts.hpp"

#include <map>
#include <memory>
#include <utility>
#include <variant>

#include "base/utf8.hpp"
#include "notify/alert_chime.hpp"
#include "platform/notifier.hpp"
#include "platform/sound_player.hpp"
#include "platform/window_finder.hpp"

namespace korvi::notify {

namespace {

constexpr std::string_view default_action = "default";
constexpr std::string_view open_label = "Open";

struct Shown {
    std::string group;
    std::string tag;
    std::variant<std::shared_ptr<PlainActivation>, std::shared_ptr<CallActivation>> callback;
};

// The toasts the server still shows, by its id, and the id of each (group, tag). The ids are the
// server's own: when its owner leaves they are forgotten, and `server_round` counts those departures so
// that an id answered by a server that has already left is not remembered afterwards.
struct Registry {
    std::mutex lock;
    // Held while a toast is shown until its id is remembered. The server answers with the id before the
    // player can click, but the click reaches the notifier's own thread, which may run before the
    // showing thread has remembered that id: clicks and closings wait for a toast being shown first.
    std::mutex showing;
    platform::Notifier* wired = nullptr;
    std::map<std::uint32_t, Shown> by_id;
    std::map<std::pair<std::string, std::string>, std::uint32_t> by_tag;
    std::uint64_t server_round = 0;
};

Registry& registry() {
    static Registry r;
    return r;
}

// Returns once no toast is between being shown and being remembered.
void settle_showing() {
    std::lock_guard wait(registry().showing);
}

void on_action(std::uint32_t id, const std::string& action) {
    settle_showing();
    std::variant<std::shared_ptr<PlainActivation>, std::shared_ptr<CallActivation>> callback;
    {
        auto& r = registry();
        std::lock_guard guard(r.lock);
        auto it = r.by_id.find(id);
        if (it == r.by_id.end())
            return;  // not ours, or already gone
        callback = it->second.callback;
    }
    if (auto* plain = std::get_if<std::shared_ptr<PlainActivation>>(&callback)) {
        if (action == default_action && *plain && **plain)
            (**plain)();
        return;
    }
    auto& call = std::get<std::shared_ptr<CallActivation>>(callback);
    if (!call || !*call)
        return;
    if (action == default_action)
        (*call)(std::string(call_open));
    else if (action == call_answer || action == call_decline)
        (*call)(action);
    else
        (*call)(std::string());
}

void on_closed(std::uint32_t id) {
    settle_showing();
    auto& r = registry();
    std::lock_guard guard(r.lock);
    auto it = r.by_id.find(id);
    if (it == r.by_id.end())
        return;
    auto key = std::make_pair(it->second.group, it->second.tag);
    if (auto t = r.by_tag.find(key); t != r.by_tag.end() && t->second == id)
        r.by_tag.erase(t);
    r.by_id.erase(it);
}

// The notification server's owner left: its ids are void, and a new owner numbers its own notices
// from scratch.
void on_server_changed() {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    r.by_id.clear();
    r.by_tag.clear();
    ++r.server_round;
}

// The installed notifier, with this module listening to it.
platform::Notifier* wired_notifier() {
    platform::Notifier* n = platform::notifier();
    if (!n)
        return nullptr;
    auto& r = registry();
    std::lock_guard guard(r.lock);
    if (r.wired != n) {
        n->set_handlers(on_action, on_closed, on_server_changed);
        r.wired = n;
        r.by_id.clear();
        r.by_tag.clear();
    }
    return n;
}

// The id a toast with this group and tag replaces (0 for none), and the server round it belongs to.
struct Placement {
    std::uint32_t replaces_id = 0;
    std::uint64_t round = 0;
};

Placement placement(const std::string& group, const std::string& tag) {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    auto it = r.by_tag.find({group, tag});
    return {it == r.by_tag.end() ? 0 : it->second, r.server_round};
}

void remember(std::uint32_t id, Shown shown, std::uint64_t round) {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    if (round != r.server_round)
        return;  // the server that answered has left since
    auto key = std::make_pair(shown.group, shown.tag);
    if (auto old = r.by_tag.find(key); old != r.by_tag.end() && old->second != id)
        r.by_id.erase(old->second);
    // A server may hand out a closed toast's id again: the toast that had it is gone.
    if (auto reused = r.by_id.find(id); reused != r.by_id.end()) {
        auto reused_key = std::make_pair(reused->second.group, reused->second.tag);
        if (reused_key != key)
            r.by_tag.erase(reused_key);
    }
    r.by_tag[key] = id;
    r.by_id[id] = std::move(shown);  // a replaced toast's callback is released here
}

// The attribution as an application name (not markup): one line, control characters as spaces.
std::string one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = base::next_code_point(text, i);
        base::append_utf8(out, cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F) ? U' ' : cp);
    }
    return out;
}

// A text as the server shows it: escaped for a server that reads markup (so a sender or a preview can
// never become markup), otherwise plain; control characters become spaces either way.
std::string shown_text(std::string_view text, bool markup) {
    return markup ? xml_escape(text) : one_line(text);
}

}  // namespace

bool show_toast(const Toast& toast, PlainActivation on_click) {
    platform::Notifier* n = wired_notifier();
    if (!n)
        return false;
    const std::string group(plain_group);
    platform::DesktopNotice notice;
    notice.app_name = one_line(toast.attribution);
    const bool markup = n->supports_markup();
    notice.summary = shown_text(toast.title, markup);
    notice.body = shown_text(toast.body, markup);
    notice.actions.emplace_back(std::string(default_action), std::string(open_label));
    std::lock_guard showing(registry().showing);
    const Placement place = placement(group, toast.tag);
    notice.replaces_id = place.replaces_id;
    auto id = n->notify(notice);
    if (!id)
        return false;
    remember(*id, Shown{group, toast.tag, std::make_shared<PlainActivation>(std::move(on_click))}, place.round);
    return true;
}

void show_call_toast(const CallToast& toast, CallActivation on_action) {
    platform::Notifier* n = wired_notifier();
    if (!n)
        return;
    const std::string group(call_group);
    platform::DesktopNotice notice;
    notice.app_name = one_line(toast.attribution);
    const bool markup = n->supports_markup();
    notice.summary = shown_text(toast.title, markup);
    notice.body = shown_text(toast.body, markup);
    if (n->supports_actions()) {
        // Button labels are plain text in the protocol.
        notice.actions.emplace_back(std::string(default_action), std::string(open_label));
        notice.actions.emplace_back(std::string(call_answer), one_line(toast.answer_label));
        notice.actions.emplace_back(std::string(call_decline), one_line(toast.decline_label));
    }
    notice.ringing = toast.ring;
    std::lock_guard showing(registry().showing);
    const Placement place = placement(group, toast.tag);
    notice.replaces_id = place.replaces_id;
    auto id = n->notify(notice);
    if (!id)
        return;
    remember(*id, Shown{group, toast.tag, std::make_shared<CallActivation>(std::move(on_action))}, place.round);
}

void remove_call_toast(std::string_view tag) {
    platform::Notifier* n = wired_notifier();
    if (!n)
        return;
    std::uint32_t id = 0;
    {
        auto& r = registry();
        std::lock_guard guard(r.lock);
        auto it = r.by_tag.find({std::string(call_group), std::string(tag)});
        if (it == r.by_tag.end())
            return;
        id = it->second;
        r.by_tag.erase(it);
        r.by_id.erase(id);
    }
    n->close(id);
}

RingingChatCall& ringing_chat_call() {
    static RingingChatCall slot;
    return slot;
}

void remove_chat_ring_toast(std::string_view call_id) {
    auto& slot = ringing_chat_call();
    std::lock_guard guard(slot.lock);
    if (!slot.call_id || *slot.call_id != call_id)
        return;
    slot.call_id.reset();
    remove_call_toast(chat_ring_tag);
}

bool user_is_busy() {
    auto* finder = platform::window_finder();
    if (!finder)
        return false;
    auto active = finder->active_window();
    return active && active->fullscreen;
}

void play_alert_chime() {
    if (auto* player = platform::sound_player())
        player->play_wav("alert_chime", alert_chime_wav());
}

void forget_toasts_for_tests() {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    r.wired = nullptr;
    r.by_id.clear();
    r.by_tag.clear();
}

}  // namespace korvi::notify
