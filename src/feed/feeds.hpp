#pragma once
// The public feeds: each feed name maps, with a region, to one fixed address, fetched with fetch_json
// and handed on unchanged but for the patch notes, which are cut down to four members.

#include <string>

#include "base/async.hpp"
#include "base/json_strict.hpp"
#include "base/region.hpp"
#include "base/result.hpp"
#include "bridge/vocabularies.hpp"

namespace korvi::feed {

using bridge::FeedKind;

/// The address of a feed. The region matters for server_status, events, blog, news and rules; the
/// other kinds ignore it (network_status always asks region en's portal). Pure.
std::string feed_url(FeedKind kind, base::Region region);

/// The patch notes as the interface reads them: {"html", "title", "updatedAt", "url"}, with "html"
/// from the answer's top level and the three others from its "page" object; each missing one is null.
/// Values are copied whatever their type. Pure.
base::Json reshape_patch_notes(const base::Json& answer);

/// "public_feed": fetch_json of feed_url, reshaped for patch_notes. Fails with fetch_json's errors.
/// Runs on: any runtime task.
base::Task<base::Result<base::Json>> public_feed(base::Runtime& runtime, FeedKind kind, base::Region region);

}  // namespace korvi::feed
