#pragma once
// The strict reader of a preferences record: a JSON object, or an array of the members' values in
// declared order (missing trailing members take their defaults, surplus elements fail). The same holds
// for each nested record. Missing members take their defaults, unknown members are ignored, a wrong
// type or an unknown enumeration name fails the whole read with the reader's own text.

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "prefs/prefs.hpp"

namespace korvi::prefs {

/// Reads `v` as a record. Fails with kind invalid and the reader's text ("invalid type: ...",
/// "unknown variant ...", "invalid value: ...", "invalid length ..."). The arcade profile is kept as
/// given (null becomes absent) for `validate_prefs` to judge.
base::Result<Prefs> read_prefs(const nlohmann::json& v);

}  // namespace korvi::prefs
