#!/usr/bin/env python3
"""Checks config/backend_routes.json and writes the C++ route table (and, on request, a TypeScript module).

usage: gen_backend_routes.py CONFIG [--cpp OUT.inc] [--ts OUT.ts]

Checks, each failing the build with a message: known top-level members; every route has a known method,
a template beginning "/api/" made of plain path text, the {id} and {slug} placeholders and simple
regular-expression syntax (alternatives in parentheses, character classes with counts); no method and
template twice in one list; validator and filter names that are declared, and every declared name used;
patterns that compile; and the declared totals.
"""
import json
import os
import re
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_common  # noqa: E402

METHODS = ("GET", "POST", "PUT", "PATCH", "DELETE")
ROUTE_KEYS = {"method", "path", "validator", "filter", "public"}
TOP_KEYS = {"about", "totals", "validators", "filters", "routes", "internal_routes"}
ID_PATTERN = r"\d{1,10}"
SLUG_PATTERN = "[a-z0-9-]{1,120}"
# What a template may hold once its placeholders are replaced: path text, groups of alternatives,
# character classes of ASCII letters, digits, "_" and "-" with counts. Nothing else (no dots, no
# wildcards, no escapes other than \d), so every pattern stays a plain anchored path match.
TEMPLATE_RE = re.compile(r"(?:[a-z0-9/_-]|\((?:[a-z0-9/_-]+\|)*[a-z0-9/_-]+\)|\[[A-Za-z0-9_-]+\]\{\d+,\d+\}|\\d\{\d+,\d+\})+")


fail = gen_common.failer("gen_backend_routes")
write_if_changed = gen_common.write_if_changed


def route_pattern(template):
    return "^" + template.replace("{id}", ID_PATTERN).replace("{slug}", SLUG_PATTERN) + "$"


def check_list(routes, what, validators, filters, used):
    seen = set()
    for i, r in enumerate(routes, 1):
        where = f"{what} entry {i}"
        if not isinstance(r, dict):
            fail(f"{where}: not an object")
        extra = set(r) - ROUTE_KEYS
        if extra:
            fail(f"{where}: unknown member {sorted(extra)[0]}")
        if r.get("method") not in METHODS:
            fail(f"{where}: method must be one of {', '.join(METHODS)}")
        path = r.get("path")
        if not isinstance(path, str) or not path.startswith("/api/"):
            fail(f"{where}: path must be a text beginning /api/")
        where = f"{what} entry {i} ({r['method']} {path})"
        body = route_pattern(path)[1:-1]
        if not TEMPLATE_RE.fullmatch(body):
            fail(f"{where}: the template holds syntax other than path text, {{id}}, {{slug}}, groups and classes")
        try:
            re.compile(route_pattern(path), re.ASCII)
        except re.error as e:
            fail(f"{where}: the pattern does not compile: {e}")
        key = (r["method"], path)
        if key in seen:
            fail(f"{where}: listed twice")
        seen.add(key)
        if "validator" in r:
            if r["validator"] not in validators:
                fail(f"{where}: unknown validator {r['validator']}")
            used.add(r["validator"])
        if "filter" in r:
            if r["filter"] not in filters:
                fail(f"{where}: unknown filter {r['filter']}")
            used.add(r["filter"])
        if "public" in r and r["public"] is not True:
            fail(f"{where}: public is either true or left out")


def check(doc):
    if not isinstance(doc, dict):
        fail("the file must hold one object")
    extra = set(doc) - TOP_KEYS
    if extra:
        fail(f"unknown top-level member {sorted(extra)[0]}")
    validators, filters = doc["validators"], doc["filters"]
    for names, what in ((validators, "validator"), (filters, "filter")):
        for n in names:
            if not re.fullmatch(r"[a-z][a-z_]*", n):
                fail(f"{what} name {n!r} is not snake_case")
        if len(set(names)) != len(names):
            fail(f"a {what} is declared twice")
    used = set()
    routes, internal = doc["routes"], doc["internal_routes"]
    check_list(routes, "route", validators, filters, used)
    check_list(internal, "internal route", validators, filters, used)
    for n in list(validators) + list(filters):
        if n not in used:
            fail(f"{n} is declared but no route uses it")
    for i, r in enumerate(internal, 1):
        if r.get("public"):
            fail(f"internal route {i}: internal routes always need a session")
    got = {
        "routes": len(routes),
        "with_validator": sum("validator" in r for r in routes),
        "distinct_validators": len({r["validator"] for r in routes if "validator" in r}),
        "with_filter": sum("filter" in r for r in routes),
        "requires_session": sum(not r.get("public", False) for r in routes),
        "internal_routes": len(internal),
    }
    for m in METHODS:
        got[m] = sum(r["method"] == m for r in routes)
    gen_common.check_totals(doc, got, fail, "the list has")
    return got


def cpp_string(s):
    return gen_common.cpp_string(s, fail)


def cpp_rows(routes, name):
    out = [f"inline constexpr RouteRow {name}[] = {{"]
    for r in routes:
        v = r.get("validator")
        f = r.get("filter")
        out.append("    {HttpMethod::%s, %s, %s, %s, %s, %s, %s}," % (
            r["method"], cpp_string(r["path"]),
            "&" + v if v else "nullptr", cpp_string(v or ""),
            "&" + f if f else "nullptr", cpp_string(f or ""),
            "false" if r.get("public") else "true"))
    out.append("};")
    return out


def write_cpp(doc, path):
    out = ["// Generated from config/backend_routes.json by tools/gen_backend_routes.py. Do not edit.",
           "// Included once, by api/backend_routes.cpp, after the validator and filter declarations.",
           "#pragma once", "",
           '#include "api/backend_routes.hpp"', '#include "api/body_validators.hpp"',
           '#include "api/response_filters.hpp"', '#include "api/vehicle_validators.hpp"', "",
           "namespace korvi::api::generated {", ""]
    out += cpp_rows(doc["routes"], "api_route_rows")
    out.append("")
    out += cpp_rows(doc["internal_routes"], "internal_api_route_rows")
    out += ["", "}  // namespace korvi::api::generated", ""]
    write_if_changed(path, "\n".join(out))


def write_ts(doc, path):
    rows = []
    for r in doc["routes"]:
        rows.append("  { method: %s, template: %s, pattern: /%s/, public: %s }," % (
            json.dumps(r["method"]), json.dumps(r["path"]), route_pattern(r["path"]).replace("/", "\\/"),
            "true" if r.get("public") else "false"))
    out = ["// Generated from config/backend_routes.json by tools/gen_backend_routes.py. Do not edit.",
           "// The backend routes the core lets the interface reach, in lookup order (the mock bridge uses it).",
           "",
           "export type BackendMethod = 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE';",
           "",
           "export interface BackendRoute {",
           "  method: BackendMethod;",
           "  template: string;",
           "  pattern: RegExp;",
           "  public: boolean;",
           "}",
           "",
           "export const BACKEND_ROUTES: readonly BackendRoute[] = ["] + rows + [
           "];",
           "",
           "/** The first route for the method whose pattern matches the whole path, as the core looks it up. */",
           "export function findBackendRoute(method: BackendMethod, path: string): BackendRoute | undefined {",
           "  if (path.length > 200 || path.includes('..') || path.includes('//')) return undefined;",
           "  return BACKEND_ROUTES.find((r) => r.method === method && r.pattern.test(path));",
           "}",
           ""]
    write_if_changed(path, "\n".join(out))


def summary(got):
    return ("gen_backend_routes: %d routes (%s), %d with a validator, %d with a filter, %d need a session, "
            "%d internal: totals match" % (got["routes"], ", ".join(f"{got[m]} {m}" for m in METHODS),
                                          got["with_validator"], got["with_filter"], got["requires_session"],
                                          got["internal_routes"]))


def main():
    gen_common.run_table_tool(fail, check, write_cpp, write_ts, summary)


if __name__ == "__main__":
    main()
