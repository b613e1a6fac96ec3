#include "wiki/wiki_commands.hpp"

#include "bridge/args.hpp"
#include "context/app_context.hpp"
#include "wiki/wiki.hpp"

namespace korvi::wiki {

void register_wiki_commands(context::AppContext& app) {
    // Arguments in their fixed order: kind, arg, lang. A missing or null "arg" is an empty text.
    app.dispatcher().add_async("wiki_get", [](context::AppContext& a, bridge::Args args) -> base::Task<bridge::Outcome> {
        WikiQuery kind = WikiQuery::tree;
        std::optional<std::string> arg;
        std::optional<std::string> lang;
        if (!args.vocab("kind", bridge::wiki_query_names, kind) || !args.opt_text("arg", arg) ||
            !args.opt_text("lang", lang)) {
            co_return args.failure();
        }
        auto answer = co_await wiki_get(a.runtime(), kind, arg.value_or(std::string()), std::move(lang));
        if (!answer) co_return bridge::Outcome::error(answer.error());
        co_return bridge::Outcome::success(*answer);
    });
}

}  // namespace korvi::wiki
