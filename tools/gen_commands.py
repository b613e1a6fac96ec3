#!/usr/bin/env python3
"""Checks config/commands.json and writes the C++ command table and the interface's TypeScript module.

usage: gen_commands.py CONFIG [--cpp OUT.inc] [--ts OUT.ts]
"""
import argparse
import json
import os
import re
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_common  # noqa: E402

KINDS = {
    "region", "text", "u8", "u32", "u64", "bool", "f64", "json", "text_list", "text_map", "HttpMethod",
    "UploadTarget", "UcpPage", "ChatUploadPurpose", "PrivacyPage", "FeedKind", "WikiQuery", "PresenceScreen",
    "MediaKind", "MediaKind_list", "upload_files", "DesktopState", "Prefs", "ClipUpdate",
}


fail = gen_common.failer("gen_commands")
write_if_changed = gen_common.write_if_changed


def check(doc):
    windows = doc["windows"]
    totals = doc["totals"]
    names = set()
    for c in doc["commands"]:
        n = c["name"]
        if not re.fullmatch(r"[a-z][a-z0-9_]{7,21}", n):
            fail(f"command name {n!r} is not snake_case of 8 to 22 characters")
        if n in names:
            fail(f"duplicate command {n}")
        names.add(n)
        if c["mode"] not in ("sync", "async"):
            fail(f"{n}: mode must be sync or async")
        for w in c["windows"]:
            if w not in windows:
                fail(f"{n}: unknown window {w}")
        keys = set()
        for a in c["args"]:
            if a["kind"] not in KINDS:
                fail(f"{n}: unknown argument kind {a['kind']}")
            if not re.fullmatch(r"[a-z][A-Za-z0-9]*", a["key"]):
                fail(f"{n}: argument key {a['key']!r} is not camelCase")
            if a["key"] in keys:
                fail(f"{n}: duplicate argument {a['key']}")
            keys.add(a["key"])
    for s in doc["shell_commands"]:
        if s["name"] in names:
            fail(f"duplicate command {s['name']}")
        names.add(s["name"])
    cmds = doc["commands"]
    got = {
        "commands": len(cmds),
        "sync": sum(c["mode"] == "sync" for c in cmds),
        "async": sum(c["mode"] == "async" for c in cmds),
        "grants": len(cmds) + len(doc["shell_commands"]),
        "main_core": sum("main" in c["windows"] for c in cmds),
        "main_shell": sum("main" in c["windows"] for c in doc["shell_commands"]),
        "gravlox_core": sum("gravlox" in c["windows"] for c in cmds),
        "gravlox_shell": sum("gravlox" in c["windows"] for c in doc["shell_commands"]),
    }
    for k, v in totals.items():
        if got.get(k) != v:
            fail(f"total {k}: the table has {got.get(k)}, the declared total is {v}")


def write_cpp(doc, path):
    windows = doc["windows"]
    out = ["// Generated from config/commands.json by tools/gen_commands.py. Do not edit.", "#pragma once", "",
           '#include "bridge/command_table.hpp"', "", "namespace korvi::bridge::generated {", ""]
    cmds = sorted(doc["commands"], key=lambda c: c["name"])
    for c in cmds:
        if c["args"]:
            items = ", ".join("ArgSpec{\"%s\", ArgKind::%s, %s}" % (a["key"], {"bool": "boolean"}.get(a["kind"], a["kind"]), "true" if a["optional"] else "false")
                              for a in c["args"])
            out.append(f"inline constexpr ArgSpec args_{c['name']}[] = {{{items}}};")
    out.append("")
    out.append("inline constexpr CommandInfo commands[] = {")
    for c in cmds:
        mask = " | ".join(f"window_bit({windows.index(w)})" for w in c["windows"]) or "0"
        args = f"std::span<const ArgSpec>(args_{c['name']})" if c["args"] else "std::span<const ArgSpec>()"
        mode = "CommandMode::sync_" if c["mode"] == "sync" else "CommandMode::async_"
        out.append(f"    {{\"{c['name']}\", {mode}, static_cast<std::uint8_t>({mask}), {args}}},")
    out.append("};")
    out.append("")
    out.append("inline constexpr ShellCommandInfo shell_commands[] = {")
    for s in sorted(doc["shell_commands"], key=lambda c: c["name"]):
        mask = " | ".join(f"window_bit({windows.index(w)})" for w in s["windows"])
        out.append(f"    {{\"{s['name']}\", static_cast<std::uint8_t>({mask})}},")
    out.append("};")
    out.append("")
    out.append("inline constexpr std::string_view window_labels[] = {" + ", ".join(f'"{w}"' for w in windows) + "};")
    out.append("")
    out.append("}  // namespace korvi::bridge::generated")
    write_if_changed(path, "\n".join(out) + "\n")


def write_ts(doc, path):
    cmds = sorted(doc["commands"], key=lambda c: c["name"])
    out = ["// Generated from config/commands.json by tools/gen_commands.py. Do not edit.", ""]
    out.append("export const COMMAND_NAMES = [")
    out += [f"  '{c['name']}'," for c in cmds]
    out.append("] as const;")
    out.append("export type CommandName = (typeof COMMAND_NAMES)[number];")
    out.append("")
    out.append("/** Argument keys of each command in the order the core reads them. */")
    out.append("export const COMMAND_ARGS: Record<CommandName, readonly string[]> = {")
    for c in cmds:
        keys = ", ".join(f"'{a['key']}'" for a in c["args"])
        out.append(f"  {c['name']}: [{keys}],")
    out.append("};")
    out.append("")
    out.append("/** Windows granted each command. */")
    out.append("export const COMMAND_WINDOWS: Record<CommandName, readonly string[]> = {")
    for c in cmds:
        wins = ", ".join(f"'{w}'" for w in c["windows"])
        out.append(f"  {c['name']}: [{wins}],")
    out.append("};")
    write_if_changed(path, "\n".join(out) + "\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("config")
    ap.add_argument("--cpp")
    ap.add_argument("--ts")
    a = ap.parse_args()
    with open(a.config, encoding="utf-8") as f:
        doc = json.load(f)
    check(doc)
    if a.cpp:
        write_cpp(doc, a.cpp)
    if a.ts:
        write_ts(doc, a.ts)


if __name__ == "__main__":
    main()
