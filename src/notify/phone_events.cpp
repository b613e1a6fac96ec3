/*
 * Handles phone events from the backend's JSON to the answered call. read_phone_event checks and
 * cleans an event, which can then be emitted to the interface, turned into a general notification
 * or shown as a call toast. The click on a call toast arrives in on_phone_toast_activated, which
 * starts answer_phone_call, and the outcome is emitted as "phone:action". No state is kept between
 * these steps, so the character id and region are passed along each time.
 */
#include "notify/phone_events.hpp"

#include <algorithm>

#include "api/api_gateway.hpp"
#include "base/json_strict.hpp"
#include "base/utf8.hpp"
#include "context/app_context.hpp"
#include "notify/desktop_windows.hpp"
#include "platform/platform.hpp"

namespace korvi::notify {
namespace {

using nlohmann::json;

constexpr std::size_t name_chars = 48;
constexpr std::size_t call_preview_chars = 160;

// A missing member, -1, 1.5 and "5" all give none.
std::optional<std::uint64_t> whole_number(const json& object, std::string_view member) {
    auto it = object.find(member);
    if (it == object.end())
        return std::nullopt;
    if (it->is_number_unsigned())
        return it->get<std::uint64_t>();
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(it->get<std::int64_t>());
    return std::nullopt;
}

// Only a JSON true counts; a missing member, 1 or "true" is false.
bool flag(const json& object, std::string_view member) {
    auto it = object.find(member);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// The pointer leads into `object`, so it must not outlive it.
const json* member_object(const json& object, std::string_view member) {
    if (!object.is_object())
        return nullptr;
    auto it = object.find(member);
    return it != object.end() && it->is_object() ? &*it : nullptr;
}

std::optional<std::string> masked(const json& object, std::string_view member) {
    if (!object.is_object())
        return std::nullopt;
    auto it = object.find(member);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    std::string text = base::join_words(mask_number(it->get_ref<const std::string&>()));
    if (text.empty())
        return std::nullopt;
    return text;
}

// A usable name wins; otherwise the number appears, and only in its masked form.
std::optional<std::string> name_or_number(const json* object, std::string_view name, std::string_view number) {
    if (!object)
        return std::nullopt;
    if (auto n = phone_text(*object, name, name_chars))
        return n;
    return masked(*object, number);
}

std::optional<std::string> group_preview(const json& data) {
    const json* message = member_object(data, "message");
    if (!message)
        return std::nullopt;
    auto text = phone_text(*message, "message", call_preview_chars);
    if (!text)
        return std::nullopt;
    // Sender "Taxi" and text "Hi" give "Taxi: Hi". Without a sender the text stands alone, and
    // without text there is no preview.
    if (auto sender = phone_text(*message, "senderName", name_chars))
        return *sender + ": " + *text;
    return text;
}

}  // namespace

// The type and the character id are required, and a bad one refuses the event. The remaining
// members fall back to 0 or false.
std::optional<PhoneEvent> read_phone_event(const json& data, Region region) {
    const json* phone = member_object(data, "phone");
    if (!phone)
        return std::nullopt;
    auto t = phone->find("t");
    if (t == phone->end() || !t->is_string())
        return std::nullopt;
    const auto& type = t->get_ref<const std::string&>();
    if (std::find(phone_types.begin(), phone_types.end(), type) == phone_types.end())
        return std::nullopt;
    auto c = whole_number(*phone, "c");
    // The bound is the largest signed 32-bit value, so the narrowing cast below cannot change the
    // id.
    if (!c || *c > 2'147'483'647u)
        return std::nullopt;

    PhoneEvent e;
    e.type = type;
    e.character_id = static_cast<std::uint32_t>(*c);
    e.region = region;
    // Cleaning works on a copy. "t" and "c" are taken out because they travel as type and
    // characterId; id, at and the flags are read from the uncleaned object.
    e.data = sanitize_json(*phone, 0);
    if (e.data.is_object()) {
        e.data.erase("t");
        e.data.erase("c");
    }
    e.id = whole_number(*phone, "id").value_or(0);
    e.at = whole_number(*phone, "at").value_or(0);
    e.toast = flag(*phone, "toast");
    e.previews = flag(*phone, "previews");
    return e;
}

nlohmann::ordered_json phone_event_json(const PhoneEvent& e) {
    nlohmann::ordered_json j;
    j["id"] = e.id;
    j["region"] = base::region_code(e.region);
    j["at"] = e.at;
    j["type"] = e.type;
    j["characterId"] = e.character_id;
    j["data"] = e.data;
    return j;
}

void emit_phone_event(context::AppContext& app, const PhoneEvent& event) {
    app.platform().web.emit("", "phone:event", base::json_dump(phone_event_json(event)));
}

// Text that ends up empty counts as absent, which lets callers move on to their fallback. The cut
// to max_chars comes before join_words.
std::optional<std::string> phone_text(const json& object, std::string_view member, std::size_t max_chars) {
    if (!object.is_object())
        return std::nullopt;
    auto it = object.find(member);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    std::string text = base::join_words(base::first_chars(it->get_ref<const std::string&>(), max_chars));
    if (text.empty())
        return std::nullopt;
    return text;
}

// Hides the last two digits and leaves separators in place: "555-01-2" becomes "555-0x-x", and a
// lone "7" becomes "x". Working on bytes is fine in UTF-8, where no byte of a longer character
// looks like an ASCII digit.
std::string mask_number(std::string_view number) {
    std::string out(base::first_chars(number, name_chars));
    int left = 2;
    // `i` stays one past the character looked at, so the unsigned index can stop at 0 without
    // wrapping.
    for (std::size_t i = out.size(); i > 0 && left > 0; --i) {
        if (out[i - 1] >= '0' && out[i - 1] <= '9') {
            out[i - 1] = 'x';
            --left;
        }
    }
    return out;
}

// Where the caller is found depends on the type. sms, missed and voicemail can fall back to a
// masked number; ring and group have a name or nothing.
std::optional<std::string> phone_caller_name(const PhoneEvent& e) {
    const json& d = e.data;
    if (e.type == "sms") {
        if (auto n = phone_text(d, "name", name_chars))
            return n;
        const json* row = member_object(d, "row");
        return row ? masked(*row, "otherDigits") : std::nullopt;
    }
    if (e.type == "ring")
        return phone_text(d, "display", name_chars);
    if (e.type == "group")
        return phone_text(d, "groupName", name_chars);
    if (e.type == "missed")
        return name_or_number(member_object(d, "log"), "name", "otherNumber");
    if (e.type == "voicemail")
        return name_or_number(member_object(d, "voicemail"), "name", "fromNumber");
    return std::nullopt;
}

std::optional<NotifyEvent> phone_event_notification(const PhoneEvent& e) {
    if (!e.toast)
        return std::nullopt;
    // "silent" is read from the cleaned data and overrules the toast flag.
    if (e.data.is_object() && flag(e.data, "silent"))
        return std::nullopt;
    // A ring has no entry here and gives none, because its text is built by phone_ring_toast.
    std::string kind;
    if (e.type == "sms")
        kind = "sms";
    else if (e.type == "group")
        kind = "phone_group";
    else if (e.type == "missed")
        kind = "phone_missed";
    else if (e.type == "voicemail")
        kind = "phone_voicemail";
    else
        return std::nullopt;

    NotifyEvent n;
    // The phone event's own id is not carried over; 0 stands for no id.
    n.id = 0;
    n.kind = std::move(kind);
    n.source = NotifySource::phone;
    n.region = e.region;
    n.from = phone_caller_name(e);
    // Without previews the toast still names the caller. Missed calls and voicemail have no
    // preview in either case.
    if (e.previews) {
        if (e.type == "sms") {
            if (const json* row = member_object(e.data, "row"))
                n.preview = phone_text(*row, "body", call_preview_chars);
        } else if (e.type == "group") {
            n.preview = group_preview(e.data);
        }
    }
    n.at = e.at;
    return n;
}

CallToast phone_ring_toast(const PhoneEvent& event, prefs::Language language, bool ring) {
    const bool bs = language == prefs::Language::bs;
    CallToast t;
    t.tag = std::string(phone_ring_tag);
    t.title = bs ? "Dolazni poziv" : "Incoming call";
    t.body = phone_caller_name(event).value_or(bs ? "Nepoznat broj" : "Unknown number");
    // There is no default, so a region added to the enum needs a case here to get its attribution.
    switch (event.region) {
        case Region::en:
            t.attribution = bs ? "Telefon, KorviRP" : "Phone, KorviRP";
            break;
        case Region::bs:
            t.attribution = "Telefon, KorviRP Vardel";
            break;
        case Region::vc:
            t.attribution = bs ? "Telefon, Vardel Voice" : "Phone, Vardel Voice";
            break;
    }
    t.answer_label = bs ? "Javi se" : "Answer";
    t.decline_label = bs ? "Odbij" : "Decline";
    t.ring = ring;
    return t;
}

void on_phone_toast_activated(context::AppContext& app,
                              std::uint32_t character_id,
                              Region region,
                              std::string_view argument) {
    // Character 42 gives "/api/launcher/phone/42/call/", completed below by "answer" or "decline".
    const std::string base_path = "/api/launcher/phone/" + std::to_string(character_id) + "/call/";
    // Declining returns before the main window is shown, so the player stays where they are.
    if (argument == call_decline) {
        app.runtime().spawn("phone-decline",
                            answer_phone_call(app, base_path + "decline", character_id, false, region));
        return;
    }
    // Every argument but decline opens the phone page, so a click that is not on a button does
    // too; only answer also posts to the backend. The page is opened without waiting for that
    // post.
    show_main_window(app);
    app.emit("notify:open", json{{"route", "/phone"}});
    if (argument == call_answer)
        app.runtime().spawn("phone-answer", answer_phone_call(app, base_path + "answer", character_id, true, region));
}

// The path is taken by value because the coroutine can outlive the caller's string. The
// application is held by reference and must outlive the request.
base::Task<void> answer_phone_call(context::AppContext& app,
                                   std::string path,
                                   std::uint32_t character_id,
                                   bool answer,
                                   Region region) {
    // The post carries an empty object, since the path already names the action. A failed post is
    // not retried; it is reported below with "ok" false.
    auto result = co_await api::api_post_internal(app, region, std::move(path), json::object());
    // Members in ascending key order.
    json payload{{"action", answer ? "answer" : "decline"},
                 {"characterId", character_id},
                 {"ok", result.has_value()},
                 {"region", base::region_code(region)}};
    app.emit("phone:action", payload);
}

}  // namespace korvi::notify
