#pragma once
// Response filters: trim a backend's 2xx answer before it reaches the interface, so a page sees only
// the members it is meant to show. Each changes the answer in place, is given the request's query (an
// empty map when there was none), never fails and may run on any thread. The sensitive-member stripper
// runs after them in every case.

#include <map>
#include <string>

#include "base/json_strict.hpp"

namespace korvi::api {

/// A request's query: text keys to text values, in ascending key order.
using QueryMap = std::map<std::string, std::string>;

/// A route's answer filter.
using ResponseFilter = void (*)(base::Json& answer, const QueryMap& query);

/// Keeps only the 29 character members of the answer's "character" object (when it is an object).
void filter_character(base::Json& answer, const QueryMap& query);
/// Keeps only the 26 event members of the answer's "event" object (when it is an object).
void filter_event(base::Json& answer, const QueryMap& query);
/// Removes "reviewer_note" and "submitted_by" from every object of the answer's "events" array, unless
/// the query asks for the player's own events (scope=mine, exactly).
void filter_event_list(base::Json& answer, const QueryMap& query);

}  // namespace korvi::api
