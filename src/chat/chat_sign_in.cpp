/*
 * Trades short signed texts from the player's signed-in regions for one chat session token, then
 * stores and publishes it. ensure_chat_session is the repair path: it takes the sign-in lock,
 * compares generations, drops the refused session and runs create_chat_session, which fetches
 * assertions region by region, posts them and turns the answer into chat state. Failures come back
 * as a RetryDecision, computed either from the regions' refusals or from the chat service's error.
 * The lock, the shared ChatState and the session channel tie the steps together, so state is
 * written before the session is published, and a replaced token is logged out last. Strings in
 * received answers are wiped once their values have been taken out.
 */
#include "chat/chat_sign_in.hpp"

#include <algorithm>
#include <cctype>

#include <openssl/sha.h>

#include "api/api_gateway.hpp"
#include "base/clock.hpp"
#include "base/log.hpp"
#include "base/text_helpers.hpp"
#include "chat/chat_gate.hpp"
#include "chat/chat_keeper.hpp"
#include "context/app_context.hpp"
#include "device/install_id.hpp"
#include "prefs/prefs_store.hpp"
#include "session/session_secrets.hpp"

namespace korvi::chat {

namespace {

using namespace std::chrono_literals;

// Applies to each of the three parts, so with the two dots the shortest text is_assertion accepts
// is 3 * 8 + 2 = 26 bytes.
constexpr std::size_t min_assertion_part = 8;
constexpr std::uint64_t one_day_ms = 86'400'000;

// Explicit ASCII ranges keep the test independent of the locale. The characters '+', '/' and '='
// are refused, so padded or plain base64 does not pass.
bool assertion_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

std::string lowered(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, which bytes above 0x7F become where char is signed.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool has_reason(std::span<const Refusal> refusals, AssertionError reason) {
    return std::any_of(refusals.begin(), refusals.end(), [&](const Refusal& r) { return r.reason == reason; });
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as the last months of the previous year, which puts a leap day at
    // the very end of the shifted year.
    y -= m <= 2;
    // Rounds down for negative years too, so yoe below stays within 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from 1 March: 1 March gives 0, and 29 February gives (153 * 11 + 2)
    // / 5 + 28 = 365.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146,097 days. For 1970-01-01, era is 4 and doe is 135,080, so
    // 584,388 + 135,080 - 719,468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The month must already be within 1..12, since it indexes the table; parse_expires_at checks that
// before calling.
unsigned days_in_month(std::int64_t y, unsigned m) {
    static constexpr std::array<unsigned, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

// The digits of text[from, to) as a number; none when any is not an ASCII digit.
std::optional<std::int64_t> digits(std::string_view text, std::size_t from, std::size_t to) {
    // An empty range gives 0. There is no overflow check: the callers here pass at most four
    // characters, all inside the text.
    std::int64_t v = 0;
    for (std::size_t i = from; i < to; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// Wipes every text of a JSON value the launcher built (assertion lists).
void wipe_texts(base::Json& value) {
    // Overwrites strings in place and descends into arrays and object values; object keys, numbers
    // and booleans are left alone. Pointers into the value must not be read for their text
    // afterwards.
    if (value.is_string()) base::wipe_string(value.get_ref<std::string&>());
    else if (value.is_array() || value.is_object())
        for (auto& v : value) wipe_texts(v);
}

bool same_live_token(const ChatSessionHandle& a, const ChatSessionHandle& b) {
    // A missing handle matches nothing, not even another missing one, so create_chat_session still
    // logs out the previous token when no fresh one could be loaded.
    if (!a || !b) return false;
    return a->token().size() == b->token().size() && a->token() == b->token();
}

}  // namespace

std::chrono::milliseconds table_delay(std::uint32_t attempt) {
    // Attempts 0 and 1 both give entry 0 (5 s); attempt 7 would give index 6, is capped at 5 and
    // waits 300 s.
    const std::size_t index = std::min<std::size_t>(std::max<std::uint32_t>(attempt, 1) - 1, retry_delays_s.size() - 1);
    return std::chrono::seconds(retry_delays_s[index]);
}

base::AsyncMutex& chat_sign_in_lock() {
    static base::AsyncMutex lock;
    return lock;
}

std::vector<base::Region> signed_in_regions(context::AppContext& app) {
    std::vector<base::Region> out;
    const base::Region preferred = prefs::prefs_snapshot(app).region;
    // The preferred region may also be one of the fixed three, and the search below drops the
    // repeat: with bs preferred, the order tried is bs, en, vc.
    std::array<base::Region, 4> candidates{preferred, base::Region::en, base::Region::bs, base::Region::vc};
    for (base::Region r : candidates) {
        if (std::find(out.begin(), out.end(), r) != out.end()) continue;
        if (session::session_token(r)) out.push_back(r);  // the copy is wiped here
    }
    return out;
}

bool is_assertion(std::string_view text) noexcept {
    if (text.size() > max_assertion_bytes) return false;
    std::size_t parts = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        const std::string_view part = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
        // This also catches empty parts, so a leading, trailing or doubled dot fails here before
        // the parts are counted.
        if (part.size() < min_assertion_part) return false;
        for (char c : part)
            if (!assertion_char(c)) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts == 3;
}

AssertionError assertion_error_of(const base::Error& error) {
    switch (error.status) {
        case 401: return AssertionError::unauthorized;
        case 403: {
            const std::string message = lowered(error.message);
            // Tested before "banned", so a message holding both words counts as locked.
            if (message.find("locked") != std::string::npos) return AssertionError::locked;
            if (message.find("banned") != std::string::npos) return AssertionError::banned;
            return AssertionError::forbidden;
        }
        case 404:
        case 410:
        case 501: return AssertionError::unavailable;
        case 429: return AssertionError::rate_limited;
        default: return error.kind == base::ErrorKind::offline ? AssertionError::offline : AssertionError::other;
    }
}

base::Task<std::variant<base::SecretBuffer, AssertionError>> fetch_chat_assertion(context::AppContext& app,
                                                                                  base::Region region) {
    auto answer = co_await api::api_post_internal(app, region, std::string(assertion_path), base::Json::object());
    if (!answer) co_return assertion_error_of(answer.error());
    // Stays in place when the answer is no object, has no "assertion" string or has one of the
    // wrong form. Such a region is then retried on the table delay like any other unclassified
    // failure.
    std::variant<base::SecretBuffer, AssertionError> out = AssertionError::other;
    if (answer->is_object()) {
        auto it = answer->find("assertion");
        if (it != answer->end() && it->is_string()) {
            // Has to run before wipe_texts below, which clears the very string read here.
            if (is_assertion(it->get_ref<const std::string&>())) out = base::SecretBuffer(it->get_ref<const std::string&>());
        }
    }
    wipe_texts(*answer);
    co_return out;
}

base::Task<Assertions> fetch_assertions(context::AppContext& app, std::vector<base::Region> regions) {
    Assertions out;
    // A refusal does not end the loop, so each region lands in exactly one of the two lists and
    // later regions still get their chance.
    for (base::Region r : regions) {
        auto one = co_await fetch_chat_assertion(app, r);
        if (auto* text = std::get_if<base::SecretBuffer>(&one)) out.texts.push_back(std::move(*text));
        else out.refusals.push_back({r, std::get<AssertionError>(one)});
    }
    co_return out;
}

std::string hex_digest(std::span<const unsigned char, 32> digest) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (unsigned char b : digest) {
        out += hex[b >> 4];
        out += hex[b & 0x0F];
    }
    return out;
}

std::string sha256_hex(std::string_view text) {
    std::array<unsigned char, 32> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
    return hex_digest(digest);
}

RetryDecision retry_after_refusals(std::span<const Refusal> refusals, std::uint32_t attempt) {
    // The order of these tests is the priority, not the order of the refusals: a banned region
    // together with an offline one gives the table delay, because the offline test comes before
    // the final fallback.
    if (refusals.empty() || has_reason(refusals, AssertionError::unauthorized))
        return {1s, ChatSessionStatus::offline};
    if (has_reason(refusals, AssertionError::offline)) return {table_delay(attempt), ChatSessionStatus::offline};
    if (has_reason(refusals, AssertionError::rate_limited)) return {600s, ChatSessionStatus::unavailable};
    if (has_reason(refusals, AssertionError::other)) return {table_delay(attempt), ChatSessionStatus::unavailable};
    // What remains is banned, locked, forbidden or unavailable in every region, which gets the
    // longest wait of this function.
    return {1800s, ChatSessionStatus::unavailable};
}

RetryDecision retry_after_error(const ChatError& error, std::uint32_t attempt) {
    // An error without an HTTP status becomes 0 and so takes the default branch, where its kind
    // decides between offline and unavailable.
    const std::uint16_t status = error.status.value_or(0);
    switch (status) {
        case 401: return {300s, ChatSessionStatus::unavailable};
        case 403:
            return {1800s, error.code == "banned" ? ChatSessionStatus::banned : ChatSessionStatus::unavailable};
        case 404:
        case 501: return {1800s, ChatSessionStatus::unavailable};
        case 426: return {6h, ChatSessionStatus::outdated};
        case 429: {
            // A hint of 2,000 ms is raised to 5,000 and one of 7,200,000 is cut to 3,600,000, so
            // the service can cause neither a tight loop nor an endless wait.
            const std::uint64_t hint = error.retry_after_ms ? std::clamp<std::uint64_t>(*error.retry_after_ms, 5'000, 3'600'000)
                                                            : 60'000;
            return {std::chrono::milliseconds(hint), ChatSessionStatus::unavailable};
        }
        default:
            return {table_delay(attempt), error.kind == base::ErrorKind::offline ? ChatSessionStatus::offline
                                                                                 : ChatSessionStatus::unavailable};
    }
}

base::Task<std::optional<RetryDecision>> create_chat_session(context::AppContext& app,
                                                             std::vector<base::Region> regions) {
    const std::uint32_t attempt = with_chat_state([](const ChatState& s) { return s.attempts; });
    // Read before save_chat_token below replaces the stored token, so the old one can still be
    // compared and logged out at the end.
    ChatSessionHandle previous = load_chat_token(app);

    Assertions got = co_await fetch_assertions(app, regions);
    // One assertion is enough to go on; refusals decide the outcome when no region vouched.
    if (got.texts.empty()) co_return retry_after_refusals(got.refusals, attempt);

    // Regions without a refusal are those that vouched: with en, bs and vc asked and bs refusing,
    // this holds en and vc.
    std::vector<base::Region> asserted;
    for (base::Region r : regions)
        if (std::none_of(got.refusals.begin(), got.refusals.end(), [&](const Refusal& f) { return f.region == r; }))
            asserted.push_back(r);

    base::Json body = base::Json::object();
    body["assertions"] = base::Json::array();
    for (const auto& text : got.texts) body["assertions"].push_back(std::string(text.view()));
    got.texts.clear();  // each buffer wipes itself
    body["install_hash"] = sha256_hex(device::install_id(app));

    auto answer = co_await call_route(app, "session.create", {}, std::move(body), std::nullopt);
    if (!answer) co_return retry_after_error(answer.error(), attempt);

    const base::Json& value = *answer;
    // Points into the answer, as does links further down, so the answer must stay unwiped until
    // the last field has been read.
    const base::Json* token = nullptr;
    if (value.is_object()) {
        auto it = value.find("token");
        if (it != value.end() && it->is_string() && session::is_valid_session_token(it->get_ref<const std::string&>()))
            token = &*it;
    }
    if (!token) {
        wipe_texts(*answer);
        co_return RetryDecision{table_delay(attempt), ChatSessionStatus::unavailable};
    }

    std::uint64_t expires = 0;
    if (auto it = value.find("expires_at"); it != value.end() && it->is_string())
        if (auto parsed = parse_expires_at(it->get_ref<const std::string&>())) expires = *parsed;
    // Also covers an expiry that parsed to 0. A clock before 1970 is raised to 0 first, since a
    // negative value would turn into a huge unsigned one.
    if (expires == 0) expires = static_cast<std::uint64_t>(std::max<std::int64_t>(base::now_unix_ms(), 0)) + one_day_ms;
    save_chat_token(app, token->get_ref<const std::string&>(), expires);

    bool onboarding = false;
    if (auto it = value.find("onboarding_required"); it != value.end() && it->is_boolean()) onboarding = it->get<bool>();
    const base::Json* links = nullptr;
    if (auto it = value.find("links"); it != value.end()) links = &*it;
    base::Json parsed_links = parse_chat_links(links);
    std::vector<std::string> unlinked;
    if (auto it = value.find("unlinked_regions"); it != value.end() && it->is_array()) unlinked = parse_unlinked_regions(*it);
    std::optional<std::string> user_id;
    // An id that is no string or no snowflake leaves user_id empty, and the state update below
    // then clears the earlier id as well.
    if (auto u = value.find("user"); u != value.end() && u->is_object())
        if (auto id = u->find("id"); id != u->end() && id->is_string() && base::parse_snowflake(id->get_ref<const std::string&>()))
            user_id = id->get<std::string>();
    wipe_texts(*answer);

    const auto now = base::clock().monotonic_now();
    // Everything the new session implies is set in one call before it is published, so a reader
    // woken by the publication does not find the old links or regions. Resetting attempts restarts
    // the retry table.
    with_chat_state([&](ChatState& s) {
        s.links = std::move(parsed_links);
        s.unlinked_regions = std::move(unlinked);
        s.onboarding_required = onboarding;
        s.read_only = false;
        s.user_id = std::move(user_id);
        s.session_rejected = false;
        s.attempts = 0;
        s.last_refresh = now;
        s.refresh_requested = false;
        s.asserted_regions = asserted;
    });
    ChatSessionHandle fresh = load_chat_token(app);
    publish_chat_session(fresh, onboarding ? ChatSessionStatus::onboarding : ChatSessionStatus::signed_in);
    emit_chat_session(app);

    // If the service handed back the same token, logging it out would end the session just
    // published.
    if (previous && !same_live_token(previous, fresh)) logout_chat_session(app, std::move(previous));
    co_return std::nullopt;
}

base::Task<bool> ensure_chat_session(context::AppContext& app, std::uint64_t generation) {
    auto guard = co_await chat_sign_in_lock().lock();
    if (!guard) co_return false;
    const ChatSessionValue now = chat_session_channel().get();
    // The channel moved on while this call waited for the lock. A caller reporting generation 7
    // that finds 8 takes whatever session is there now instead of replacing it.
    if (now.generation != generation) co_return now.session != nullptr;

    std::vector<base::Region> regions = signed_in_regions(app);
    // Runs before the check for regions, so the refused session is dropped even when there is
    // nothing to sign in with.
    forget_chat_session(app);
    if (regions.empty()) {
        publish_chat_session(nullptr, ChatSessionStatus::signed_out);
        co_return false;
    }
    auto failed = co_await create_chat_session(app, std::move(regions));
    // An empty result means success here; a value is the retry decision of a failure.
    if (!failed) co_return true;
    // create_chat_session resets this count on success but leaves it alone on failure, so the
    // failure is counted here, before the keeper is woken.
    with_chat_state([](ChatState& s) { ++s.attempts; });
    publish_chat_session(nullptr, failed->status);
    chat_refresh_signal().notify();
    co_return false;
}

void publish_saved_chat_session(context::AppContext& app) {
    if (chat_session_channel().get().status != ChatSessionStatus::starting) return;
    ChatSessionHandle saved = load_chat_token(app);
    if (!saved) return;
    const std::uint64_t expires = chat_token_expires_at_ms();
    // An expiry of 0 means unknown and does not stop publication; one equal to the current time
    // already counts as passed.
    if (expires != 0 && expires <= static_cast<std::uint64_t>(std::max<std::int64_t>(base::now_unix_ms(), 0))) return;
    publish_chat_session(std::move(saved), session_status_from_state());
}

void logout_chat_session(context::AppContext& app, ChatSessionHandle token) {
    if (!token) return;
    // The lambda captures nothing on purpose: the lambda object is gone once this statement ends,
    // while parameters live in the coroutine's own frame until the request finishes.
    app.runtime().spawn("chat logout", [](context::AppContext& a, ChatSessionHandle held) -> base::Task<void> {
        auto done = co_await call_route(a, "session.logout", {}, base::Json(nullptr), base::SecretBuffer(held->token()));
        (void)done;
    }(app, std::move(token)));
}

std::optional<std::uint64_t> parse_expires_at(std::string_view text) {
    // Makes the fixed positions below valid to read. 20 characters is the form without a fraction,
    // 22 to 24 the one with; 21 fails later, as no digit fits between '.' and 'Z'.
    if (text.size() < 20 || text.size() > 24) return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' || text.back() != 'Z')
        return std::nullopt;
    const auto year = digits(text, 0, 4), month = digits(text, 5, 7), day = digits(text, 8, 10);
    const auto hour = digits(text, 11, 13), minute = digits(text, 14, 16), second = digits(text, 17, 19);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    std::int64_t millis = 0;
    if (text.size() > 20) {
        if (text[19] != '.') return std::nullopt;
        const std::size_t n = text.size() - 21;  // the digits between '.' and 'Z'
        if (n < 1 || n > 3) return std::nullopt;
        auto frac = digits(text, 20, 20 + n);
        if (!frac) return std::nullopt;
        // Scales the fraction to milliseconds: ".5" gives 500, ".25" gives 250 and ".125" gives
        // 125.
        millis = *frac * (n == 1 ? 100 : n == 2 ? 10 : 1);
    } else if (text[19] != 'Z') {
        return std::nullopt;
    }
    if (*month < 1 || *month > 12 || *day < 1) return std::nullopt;
    if (*day > days_in_month(*year, static_cast<unsigned>(*month))) return std::nullopt;
    // Second 60 admits a leap second, which the sum below carries over: 23:59:60 equals 00:00:00
    // of the next day.
    if (*hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
    const std::int64_t days = days_from_civil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
    // For 1970-01-02T00:00:01.5Z, days is 1, which gives 86,401 s and so 86,401,500 ms.
    const std::int64_t ms = (((days * 24 + *hour) * 60 + *minute) * 60 + *second) * 1000 + millis;
    if (ms < 0) return std::nullopt;
    return static_cast<std::uint64_t>(ms);
}

}  // namespace korvi::chat
