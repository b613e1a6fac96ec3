#pragma once
// The community wiki through its public JSON API: the tree of pages, a full-text search and single pages
// by slug. What the player typed is checked before any request; a page is cut down to the members the
// interface shows; a moved page answers its new slug instead of failing.

#include <optional>
#include <string>
#include <string_view>

#include "base/async.hpp"
#include "base/json_strict.hpp"
#include "base/result.hpp"
#include "bridge/vocabularies.hpp"
#include "http/url_policy.hpp"

namespace korvi::wiki {

using bridge::WikiQuery;

/// Longest slug, in bytes.
inline constexpr std::size_t max_slug_bytes = 200;
/// Most characters a search may hold, after trimming.
inline constexpr std::size_t max_search_chars = 100;

/// One to six "/"-separated segments, each a lower-case ASCII letter or digit followed by at most 80
/// of lower-case letters, digits, "_" and "-", and at most max_slug_bytes in all. Any thread.
bool is_wiki_slug(std::string_view text);

/// The request address of a query, with its query pairs in this order: "q" and "limit" = "25" for a
/// search, then "lang" = "bs" when `lang` is exactly "bs".
///   tree: "arg" is ignored.
///   search: "arg" trimmed of Unicode White_Space must hold 1 to 100 characters and no control
///     character, else kind invalid "Search for 1 to 100 characters".
///   page: "arg" as received (never trimmed) must be a wiki slug, else kind invalid "That is not a
///     wiki page".
/// The address then passes the fetch URL policy (its sentences on refusal). Any thread.
base::Result<http::FetchUrl> wiki_url(WikiQuery kind, std::string_view arg, const std::optional<std::string>& lang);

/// {"breadcrumbs", "children", "html", "page", "related", "toc"}: the five top-level members copied
/// from the answer, and "page" a new object of author, category, slug, summary, title, updatedAt and url
/// copied from the answer's "page" object; null for each one missing. Pure; never fails.
base::Json parse_wiki_page(const base::Json& answer);

/// "wiki_get": one GET of wiki_url with "Accept: application/json". A 301 whose body is an object with a
/// valid "slug" text answers {"redirect": slug}, whatever the kind. Then a status outside 200..299 fails
/// with error_from_status of the status and the raw body; a success whose body is empty, not JSON or
/// null fails with kind server "The server sent an unreadable answer"; a page is parse_wiki_page of the
/// body, a tree or a search the body unchanged. Transport and size failures as fetch_json's.
/// Runs on: any runtime task.
base::Task<base::Result<base::Json>> wiki_get(base::Runtime& runtime, WikiQuery kind, std::string arg,
                                              std::optional<std::string> lang);

}  // namespace korvi::wiki
