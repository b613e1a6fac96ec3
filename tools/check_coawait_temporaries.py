#!/usr/bin/env python3
"""Lists statements that await something and also build a closure (lambda) or a designated-initializer
aggregate in the same full-expression.

GCC 12 moves such a temporary into the coroutine frame and then destroys its members twice: a captured
shared_ptr is released twice, a captured string freed twice. Name the lambda or the aggregate in a
statement of its own and pass the name. Exits 1 and prints each place when any is found.

    check_coawait_temporaries.py DIR...
"""
import pathlib
import re
import sys

LAMBDA = re.compile(
    r"(?<![\w\]\)])\s*\[[^\[\]]*\]\s*"          # introducer, not a subscript
    r"(\((?:[^()]|\([^()]*\))*\)\s*)?"           # parameters
    r"((?:mutable|noexcept|constexpr)\s*)*"      # specifiers
    r"(->\s*[\w:<>,&*\s]+?\s*)?\{"               # trailing return type, then the body
)
DESIGNATED = re.compile(r"\{\s*\.\w+\s*=")


def strip(text: str) -> str:
    """Blanks comments and string and character literals, keeping line breaks and offsets."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""' + re.sub(r"[^\n]", " ", text[i + 2:j]))
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():  # digit separator
                out.append(" ")
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + c if j - i >= 2 else " " * (j - i))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def statement_at(t: str, pos: int) -> str:
    start = max(t.rfind(";", 0, pos), t.rfind("{", 0, pos), t.rfind("}", 0, pos)) + 1
    depth, i = 0, pos
    while i < len(t):
        c = t[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth < 0:
                break
        elif c == ";" and depth == 0:
            break
        i += 1
    return t[start:i]


def main(dirs: list[str]) -> int:
    found = 0
    for root in dirs:
        for path in sorted(pathlib.Path(root).rglob("*")):
            if path.suffix not in (".cpp", ".hpp", ".h", ".cc") or not path.is_file():
                continue
            t = strip(path.read_text(errors="replace"))
            for m in re.finditer(r"\bco_await\b", t):
                stmt = statement_at(t, m.start())
                if LAMBDA.search(stmt) or DESIGNATED.search(stmt):
                    line = t.count("\n", 0, m.start()) + 1
                    print(f"{path}:{line}: a temporary closure or aggregate in an awaiting statement: "
                          f"{' '.join(stmt.split())[:160]}")
                    found += 1
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:] or ["."]))
