#pragma once
// What a notification toast says, in English or Bosnian: its tag (same group key, same tag, so a newer
// toast replaces the older one), title, body and attribution. Pure.

#include <cstdint>
#include <string>
#include <string_view>

#include "notify/toast_documents.hpp"
#include "notify/toast_limiter.hpp"
#include "prefs/prefs.hpp"

namespace korvi::notify {

/// "dvn" and 12 lower-case hex digits: the low 48 bits of SipHash-1-3 (zero keys) over the key's bytes
/// and one 0xFF byte.
std::string toast_tag(std::string_view group_key);

/// `n`, a space and the Bosnian phrase for that number: `one` (1, 21, ...), `few` (2-4, 22-24, ...)
/// or `many` (the rest, 11-14 included).
std::string bosnian_count(std::uint32_t n, std::string_view one, std::string_view few, std::string_view many);

/// The title of a kind in the language (the last row, "Notification", for kinds not in the table).
std::string_view kind_title(std::string_view kind, prefs::Language language);

/// The texts of the toast of `pending` in `language`.
Toast notification_texts(const PendingToast& pending, prefs::Language language);

}  // namespace korvi::notify
