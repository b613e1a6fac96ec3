#!/usr/bin/env python3
"""Checks config/chat_routes.json and writes the C++ chat route tables and a TypeScript list of the public
route names.

usage: gen_chat_routes.py CONFIG [--cpp OUT.inc] [--ts OUT.ts]

Checks, each failing the build with a message: known top-level and route members; route names that are
dotted snake_case and unique across both tables; a known method; a path beginning "/v1/" made of plain
path text and placeholders whose names are parameter kinds, with no brace outside a placeholder; query
keys that are snake_case and not repeated; a validator exactly when there is a body limit (only
uploads.create has a limit and no validator); declared validator names, each used; upload_only only on
uploads.create; a route without the session only for session.create and health.get; and the declared
totals.
"""
import json
import os
import re
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_common  # noqa: E402

METHODS = ("GET", "POST", "PUT", "PATCH", "DELETE")
PARAM_KINDS = ("sf", "user", "join", "emoji", "region", "code", "target_type")
ROUTE_KEYS = {"name", "method", "path", "query", "max_body", "validator", "session", "upload_only"}
TOP_KEYS = {"about", "totals", "validators", "routes", "internal_routes"}
NAME_RE = re.compile(r"[a-z][a-z_]*(\.[a-z][a-z_]*)+")
PATH_TEXT_RE = re.compile(r"[a-z0-9@/_-]*")
PLACEHOLDER_RE = re.compile(r"\{([^{}]*)\}")
# The only route with a body limit and no validator: its body is the upload path's own multipart form.
UPLOAD_ROUTE = "uploads.create"
SESSIONLESS = {"session.create", "health.get"}
MAX_PARAMS = 8
MAX_BODY_LIMIT = 64 * 1024 * 1024

fail = gen_common.failer("gen_chat_routes")
write_if_changed = gen_common.write_if_changed


def param_kinds(path, where):
    """The placeholder kinds of `path`, left to right; fails on a name that is no kind or a stray brace."""
    kinds = []
    pos = 0
    for m in PLACEHOLDER_RE.finditer(path):
        if not PATH_TEXT_RE.fullmatch(path[pos:m.start()]):
            fail(f"{where}: the path holds characters other than a-z, 0-9, @, /, _ and - outside placeholders")
        if m.group(1) not in PARAM_KINDS:
            fail(f"{where}: cannot type the placeholder {{{m.group(1)}}} (kinds: {', '.join(PARAM_KINDS)})")
        kinds.append(m.group(1))
        pos = m.end()
    if not PATH_TEXT_RE.fullmatch(path[pos:]):
        fail(f"{where}: the path holds characters other than a-z, 0-9, @, /, _ and - outside placeholders")
    if len(kinds) > MAX_PARAMS:
        fail(f"{where}: more than {MAX_PARAMS} placeholders")
    return kinds


def check_list(routes, what, validators, used, names):
    for i, r in enumerate(routes, 1):
        where = f"{what} entry {i}"
        if not isinstance(r, dict):
            fail(f"{where}: not an object")
        extra = set(r) - ROUTE_KEYS
        if extra:
            fail(f"{where}: unknown member {sorted(extra)[0]}")
        name = r.get("name")
        if not isinstance(name, str) or not NAME_RE.fullmatch(name):
            fail(f"{where}: the name must be dotted snake_case")
        where = f"{what} {name}"
        if name in names:
            fail(f"{where}: listed twice")
        names.add(name)
        if r.get("method") not in METHODS:
            fail(f"{where}: method must be one of {', '.join(METHODS)}")
        path = r.get("path")
        if not isinstance(path, str) or not path.startswith("/v1/"):
            fail(f"{where}: path must be a text beginning /v1/")
        r["_kinds"] = param_kinds(path, where)
        query = r.get("query", [])
        if not isinstance(query, list) or not all(isinstance(k, str) and re.fullmatch(r"[a-z][a-z_]*", k) for k in query):
            fail(f"{where}: query must be a list of snake_case keys")
        if len(set(query)) != len(query):
            fail(f"{where}: a query key is listed twice")
        limit = r.get("max_body", 0)
        if not isinstance(limit, int) or isinstance(limit, bool) or limit < 0 or limit > MAX_BODY_LIMIT:
            fail(f"{where}: max_body must be a byte count")
        validator = r.get("validator")
        if validator is not None:
            if validator not in validators:
                fail(f"{where}: unknown validator {validator}")
            used.add(validator)
        if validator and not limit:
            fail(f"{where}: a validator needs a body limit")
        if limit and not validator and name != UPLOAD_ROUTE:
            fail(f"{where}: a body limit needs a validator (only {UPLOAD_ROUTE} has none)")
        upload_only = r.get("upload_only", False)
        if upload_only not in (True, False) or (upload_only and name != UPLOAD_ROUTE):
            fail(f"{where}: only {UPLOAD_ROUTE} is upload_only")
        session = r.get("session", True)
        if session not in (True, False):
            fail(f"{where}: session is true or false")
        if not session and name not in SESSIONLESS:
            fail(f"{where}: only {' and '.join(sorted(SESSIONLESS))} are sent without the session")
        if session and name in SESSIONLESS:
            fail(f"{where}: is sent without the session")


def check(doc):
    if not isinstance(doc, dict):
        fail("the file must hold one object")
    extra = set(doc) - TOP_KEYS
    if extra:
        fail(f"unknown top-level member {sorted(extra)[0]}")
    validators = doc["validators"]
    for n in validators:
        if not isinstance(n, str) or not re.fullmatch(r"validate_[a-z][a-z_]*", n):
            fail(f"validator name {n!r} is not validate_ and snake_case")
    if len(set(validators)) != len(validators):
        fail("a validator is declared twice")
    used, names = set(), set()
    routes, internal = doc["routes"], doc["internal_routes"]
    check_list(routes, "route", validators, used, names)
    check_list(internal, "internal route", validators, used, names)
    for n in validators:
        if n not in used:
            fail(f"{n} is declared but no route uses it")
    if any(r.get("upload_only") for r in routes):
        fail(f"{UPLOAD_ROUTE} belongs to the internal routes")
    got = {
        "routes": len(routes),
        "internal_routes": len(internal),
        "validated_routes": sum("validator" in r for r in routes),
        "distinct_validators": len(used),
    }
    for m in METHODS:
        got[m] = sum(r["method"] == m for r in routes)
    gen_common.check_totals(doc, got, fail, "the tables have")
    return got


def cpp_string(s):
    return gen_common.cpp_string(s, fail)


def cpp_rows(routes, name, prefix):
    out = []
    for i, r in enumerate(routes):
        if r["_kinds"]:
            out.append("inline constexpr ParamKind %s_params_%d[] = {%s};" % (
                prefix, i, ", ".join("ParamKind::" + k for k in r["_kinds"])))
        if r.get("query"):
            out.append("inline constexpr std::string_view %s_query_%d[] = {%s};" % (
                prefix, i, ", ".join(cpp_string(k) for k in r["query"])))
    out.append(f"inline constexpr RouteSpec {name}[] = {{")
    for i, r in enumerate(routes):
        kinds = f"{prefix}_params_{i}" if r["_kinds"] else "{}"
        query = f"{prefix}_query_{i}" if r.get("query") else "{}"
        validator = "&" + r["validator"] if r.get("validator") else "nullptr"
        out.append("    {%s, %s, %s, %s, %s, %s, %du, HttpMethod::%s, %s, %s}," % (
            cpp_string(r["name"]), cpp_string(r["path"]), kinds, query, validator,
            cpp_string(r.get("validator", "")), r.get("max_body", 0), r["method"],
            "true" if r.get("session", True) else "false", "true" if r.get("upload_only") else "false"))
    out.append("};")
    return out


def write_cpp(doc, path):
    out = ["// Generated from config/chat_routes.json by tools/gen_chat_routes.py. Do not edit.",
           "// Included once, by chat/chat_routes.cpp, after the validator declarations.",
           "#pragma once", "",
           '#include "chat/chat_routes.hpp"', '#include "chat/chat_validators.hpp"', "",
           "namespace korvi::chat::generated {", ""]
    out += cpp_rows(doc["routes"], "chat_route_rows", "pub")
    out.append("")
    out += cpp_rows(doc["internal_routes"], "chat_internal_route_rows", "int")
    out += ["", "}  // namespace korvi::chat::generated", ""]
    write_if_changed(path, "\n".join(out))


def write_ts(doc, path):
    out = ["// Generated from config/chat_routes.json by tools/gen_chat_routes.py. Do not edit.",
           "// The chat routes the interface may name in korvichat_request, in table order.",
           "",
           "export const CHAT_ROUTE_NAMES = ["]
    out += ["  %s," % json.dumps(r["name"]) for r in doc["routes"]]
    out += ["] as const;",
            "",
            "export type ChatRouteName = (typeof CHAT_ROUTE_NAMES)[number];",
            "",
            "const names: ReadonlySet<string> = new Set(CHAT_ROUTE_NAMES);",
            "",
            "/** Whether `name` is a public chat route, compared exactly as the core does. */",
            "export function isChatRouteName(name: string): name is ChatRouteName {",
            "  return names.has(name);",
            "}",
            "",
            "/** The query keys each route takes; a route missing here takes none. */",
            "export const CHAT_ROUTE_QUERY: Partial<Record<ChatRouteName, readonly string[]>> = {"]
    out += ["  %s: [%s]," % (json.dumps(r["name"]), ", ".join(json.dumps(k) for k in r["query"]))
            for r in doc["routes"] if r.get("query")]
    out += ["};", ""]
    write_if_changed(path, "\n".join(out))


def summary(got):
    return ("gen_chat_routes: %d public routes (%s), %d validated, %d internal, %d distinct validators: totals match"
            % (got["routes"], ", ".join(f"{got[m]} {m}" for m in METHODS), got["validated_routes"],
               got["internal_routes"], got["distinct_validators"]))


def main():
    gen_common.run_table_tool(fail, check, write_cpp, write_ts, summary,
                              malformed=(KeyError, TypeError, AttributeError))


if __name__ == "__main__":
    main()
