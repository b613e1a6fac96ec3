// libFuzzer entry over the backend allow-list and its body checks.
// Input: the first byte picks the method, the bytes up to the first line feed are the path, the rest is a
// JSON body. Every lookup and every validator must answer without crashing, a found route must obey the
// path rules, and a refusal must be a non-empty fixed sentence.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "api/backend_routes.hpp"
#include "api/body_validators.hpp"
#include "api/response_filters.hpp"
#include "api/vehicle_validators.hpp"
#include "base/field_checks.hpp"
#include "base/sensitive.hpp"

using namespace korvi;

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

void check_route(const api::ApiRoute* r, std::string_view path) {
    if (!r) return;
    require(path.size() <= api::max_route_path_bytes);
    require(path.find("..") == std::string_view::npos && path.find("//") == std::string_view::npos);
    require(path.starts_with("/api/"));
    for (char c : path) require(static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F);
}

void check_answer(const base::CheckResult& r) {
    if (r) require(!r->empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto method = static_cast<api::HttpMethod>(data[0] % 5);
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t nl = rest.find('\n');
    const std::string_view path = rest.substr(0, nl);
    const std::string_view body_text = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);

    const api::ApiRoute* route = api::find_api_route(method, path);
    check_route(route, path);
    if (route) require(route->method == method);
    const api::ApiRoute* internal = api::find_internal_post_route(path);
    check_route(internal, path);
    if (internal) require(internal->method == api::HttpMethod::POST);
    (void)api::is_bug_image_path(path);

    base::Json body = base::Json::parse(body_text.begin(), body_text.end(), nullptr, false);
    if (body.is_discarded()) body = nullptr;

    // Every validator the list names sees every body.
    std::set<base::BodyValidator> validators;
    for (const api::ApiRoute& r : api::api_routes())
        if (r.body_validator) validators.insert(r.body_validator);
    for (const api::ApiRoute& r : api::internal_api_routes())
        if (r.body_validator) validators.insert(r.body_validator);
    for (base::BodyValidator v : validators) check_answer(v(body));

    // The query writer over an object body read as a query.
    if (body.is_object()) {
        api::QueryMap query;
        for (auto it = body.begin(); it != body.end(); ++it)
            if (it->is_string()) query[it.key()] = it->get<std::string>();
        auto written = api::write_backend_query(query);
        if (written) require(query.size() <= 8);
    }

    // Filters and the stripper over the body as an answer.
    base::Json answer = std::move(body);
    api::filter_character(answer, {});
    api::filter_event(answer, {});
    api::filter_event_list(answer, {});
    base::strip_sensitive_fields(answer);
    return 0;
}
