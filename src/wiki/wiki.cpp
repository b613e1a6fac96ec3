/*
 * Turns a wiki query into a checked address, sends it and shapes the reply as JSON. wiki_get
 * drives the work: wiki_url refuses a bad argument before anything is sent, and the reply is then
 * sorted into a redirect, an error, a reduced page or the body as it came. The slug rule serves
 * both ways, for the path going out and for the new slug of a moved page coming back.
 */
#include "wiki/wiki.hpp"

#include <utility>
#include <vector>

#include <re2/re2.h>

#include "api/backend_request.hpp"
#include "base/utf8.hpp"
#include "config/app_config.hpp"
#include "feed/feed_texts.hpp"
#include "feed/public_fetch.hpp"
#include "http/http_client.hpp"
#include "wiki/wiki_texts.hpp"

namespace korvi::wiki {

namespace {

base::Json member_of(const base::Json* from, const char* key) {
    if (!from || !from->is_object()) return nullptr;
    auto it = from->find(key);
    return it == from->end() ? base::Json(nullptr) : *it;
}

}  // namespace

bool is_wiki_slug(std::string_view text) {
    // Compiled once and then shared by later calls. The pattern alone would admit six segments of
    // 81 characters and five slashes, 491 bytes, so the size limit is a separate test.
    static const RE2 slug(R"(^[a-z0-9][a-z0-9_-]{0,80}(/[a-z0-9][a-z0-9_-]{0,80}){0,5}$)");
    return text.size() <= max_slug_bytes && RE2::FullMatch(text, slug);
}

base::Result<http::FetchUrl> wiki_url(WikiQuery kind, std::string_view arg, const std::optional<std::string>& lang) {
    std::string base(config::origins::wiki);
    std::vector<std::pair<std::string, std::string>> pairs;
    switch (kind) {
        case WikiQuery::tree:
            base += "/api/tree";
            break;
        case WikiQuery::search: {
            std::string_view text = base::trim_white_space(arg);
            const std::size_t chars = base::char_count(text);
            if (chars < 1 || chars > max_search_chars || base::has_control_char(text))
                return base::Error::invalid(texts::bad_search);
            base += "/api/search";
            pairs.emplace_back("q", std::string(text));
            pairs.emplace_back("limit", "25");
            break;
        }
        case WikiQuery::page:
            if (!is_wiki_slug(arg)) return base::Error::invalid(texts::bad_slug);
            base += "/api/pages/";
            // The slug can be joined to the path unescaped because its alphabet has no dot, "%",
            // "?" or "#".
            base += arg;
            break;
    }
    if (lang && *lang == "bs") pairs.emplace_back("lang", "bs");
    auto url = http::check_fetch_url(base);
    if (!url) return std::move(url).error();
    if (!pairs.empty()) url->append_query(pairs);
    return url;
}

base::Json parse_wiki_page(const base::Json& answer) {
    const base::Json* page = nullptr;
    if (answer.is_object()) {
        auto it = answer.find("page");
        if (it != answer.end() && it->is_object()) page = &*it;
    }
    base::Json inner = base::Json::object();
    // Without a page object the pointer is still null, and member_of then yields null for these
    // keys, so the result keeps its shape.
    for (const char* key : {"author", "category", "slug", "summary", "title", "updatedAt", "url"})
        inner[key] = member_of(page, key);
    base::Json out = base::Json::object();
    for (const char* key : {"breadcrumbs", "children", "html", "related", "toc"}) out[key] = member_of(&answer, key);
    out["page"] = std::move(inner);
    return out;
}

base::Task<base::Result<base::Json>> wiki_get(base::Runtime& runtime, WikiQuery kind, std::string arg,
                                              std::optional<std::string> lang) {
    auto url = wiki_url(kind, arg, lang);
    if (!url) co_return std::move(url).error();
    auto response = co_await http::http_client().send(runtime, feed::public_get(std::move(*url)));
    if (!response) co_return std::move(response).error();
    // Unreadable text and a literal null both become null here. The failure is reported only after
    // the status checks, so an error status with a plain-text body still gets its own error.
    base::Json body = feed::read_json_document(response->body).value_or(base::Json(nullptr));
    // Tested before the status range, which would otherwise turn the 301 into an error.
    if (response->status == 301 && body.is_object()) {
        auto slug = body.find("slug");
        if (slug != body.end() && slug->is_string() && is_wiki_slug(slug->get_ref<const std::string&>()))
            co_return base::Json{{"redirect", *slug}};
    }
    if (response->status < 200 || response->status > 299)
        co_return api::error_from_status(response->status, response->body);
    if (body.is_null()) co_return base::Error::server(feed::texts::unreadable_answer);
    if (kind == WikiQuery::page) co_return parse_wiki_page(body);
    co_return body;
}

}  // namespace korvi::wiki
