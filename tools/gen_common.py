"""Small pieces shared by the table generators (gen_commands.py, gen_backend_routes.py, gen_chat_routes.py,
embed_assets.py).

The generators are run as scripts from any folder; each puts its own folder first on the module path
before importing this file, so the import does not depend on how Python was started.
"""
import argparse
import json
import os
import sys


def failer(tool):
    """A fail(msg) for `tool`: prints "tool: msg" on standard error and ends the run with status 1."""

    def fail(msg):
        print(f"{tool}: {msg}", file=sys.stderr)
        sys.exit(1)

    return fail


def write_if_changed(path, text):
    """Writes `text` to `path` (creating its folder) unless the file already holds exactly that text, so
    that an unchanged output keeps its time stamp and nothing rebuilds. The new file is written beside
    the old one and renamed over it: a reader never sees half a file. True when the file was written."""
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return False
    except OSError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    # One temporary name per process: two builds may write the same file at once.
    tmp = f"{path}.{os.getpid()}.part"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)
    return True


def cpp_string(s, fail):
    """`s` as a C++ string literal; only printable ASCII is allowed."""
    if not all(0x20 <= ord(c) < 0x7F for c in s):
        fail(f"non-ASCII or control character in {s!r}")
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def check_totals(doc, got, fail, what):
    """The file's "totals" must name exactly the counts in `got`, each with its counted value."""
    totals = doc["totals"]
    if set(totals) != set(got):
        fail(f"totals must declare exactly: {', '.join(sorted(got))}")
    for k, v in totals.items():
        if got[k] != v:
            fail(f"total {k}: {what} {got[k]}, the declared total is {v}")


def run_table_tool(fail, check, write_cpp, write_ts, summary, malformed=(KeyError, TypeError)):
    """The route generators' command line: CONFIG [--cpp FILE] [--ts FILE]. Reads the JSON file, checks it
    (check(doc) returns the counts), writes the outputs asked for and prints summary(counts)."""
    ap = argparse.ArgumentParser()
    ap.add_argument("config")
    ap.add_argument("--cpp")
    ap.add_argument("--ts")
    args = ap.parse_args()
    try:
        with open(args.config, encoding="utf-8") as f:
            doc = json.load(f)
    except (OSError, ValueError) as e:
        fail(f"cannot read {args.config}: {e}")
    try:
        got = check(doc)
    except malformed as e:
        fail(f"malformed file: {e!r}")
    if args.cpp:
        write_cpp(doc, args.cpp)
    if args.ts:
        write_ts(doc, args.ts)
    print(summary(got))
